#include "syntax/syntax.h"

namespace vexa {

int32_t spectral_data(DecoderCore*) { return 0; }

}  // namespace vexa
