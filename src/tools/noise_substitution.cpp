#include "tools/tools.h"

namespace vexa {

int32_t applyNoiseSubstitution(DecoderCore*, int32_t) { return 0; }

}  // namespace vexa
