#include "tools/tools.h"

namespace vexa {

int32_t applyTns(DecoderCore*, int32_t) { return 0; }
void decodeTnsCoefficients(int32_t, int32_t, int32_t, const int32_t*, float*) {}
void tnsFilter(float*, int32_t, int32_t, const float*, int32_t) {}

}  // namespace vexa
