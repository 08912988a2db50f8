#include "syntax/syntax.h"

namespace vexa {

int32_t inverseQuantize(DecoderCore*) { return 0; }

}  // namespace vexa
