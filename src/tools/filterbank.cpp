#include "tools/tools.h"

namespace vexa {

int32_t filterbank(DecoderCore*, float*, float*, int32_t) { return 0; }
void imdctLong(float*, float*) {}
void imdctShort(float*, float*) {}

}  // namespace vexa
