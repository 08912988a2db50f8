#include "tools/tools.h"

namespace vexa {

int32_t applyMsStereo(DecoderCore*, int32_t) { return 0; }
int32_t applyIntensityStereo(DecoderCore*, int32_t) { return 0; }

}  // namespace vexa
