// MPEG-2 transport streams (ISO/IEC 13818-1): the program's AAC stream
// (ADTS, stream type 0x0F, or LATM, 0x11) reassembled from its PES
// packets, with gaps in the continuity counter reported as damage and the
// lost time kept as silence by the presentation time stamps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reader.h"

namespace vexadec {

class ByteSource;
struct Options;

std::unique_ptr<Reader> openTs(ByteSource& source, const Options& options, const Tags& tags,
                               std::string& error, std::vector<std::string>& warnings);

}  // namespace vexadec
