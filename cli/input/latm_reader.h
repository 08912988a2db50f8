// LOAS/LATM (ISO/IEC 14496-3, 1.7): AudioSyncStream frames holding an
// AudioMuxElement with its StreamMuxConfig, for one program with one layer
// and frameLengthType 0, as broadcast streams and ffmpeg's latm muxer
// carry AAC.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "reader.h"

namespace vexadec {

// Whether a LOAS frame begins at data[rel] and the next one (or the end of
// the input) follows where its length says.
bool latmFrameConfirmed(ByteSource& source, size_t rel);

std::unique_ptr<Reader> openLatm(ByteSource& source, const Tags& tags, std::string& error,
                                 std::vector<std::string>& warnings);

}  // namespace vexadec
