// libFuzzer target: program configuration as bytes or as a record, then its
// byte form round trip and a mixed-down decode with whatever was installed.
#include <cstdio>
#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = vexa_fuzz::checkPceInput(data, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "PCE contract broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
