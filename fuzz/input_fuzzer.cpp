// libFuzzer target: vexadec's input layer over arbitrary bytes (see
// input_harness.h).
#include "input_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexadec_fuzz::driveInputLayer(data, size);
  return 0;
}
