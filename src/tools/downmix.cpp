#include "tools/tools.h"

namespace vexa {

int32_t matrixMixdown(DecoderCore*, float*) { return 0; }

}  // namespace vexa
