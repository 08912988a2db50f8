// libFuzzer target: configuration header and stream, decoded frame by frame
// with every result checked against the decode call's contract.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = vexa_fuzz::checkDecoderInput(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "decoder contract broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
