// ISO base media files (MP4, M4A, 3GP; ISO/IEC 14496-12 and 14496-14):
// the AAC track's samples from the sample tables or from movie fragments,
// its AudioSpecificConfig, the gapless trim of its edit list or iTunSMPB
// tag, and the iTunes title, artist and album.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reader.h"

namespace vexadec {

class ByteSource;
struct Options;

std::unique_ptr<Reader> openMp4(ByteSource& source, const Options& options, const Tags& tags,
                                std::string& error, std::vector<std::string>& warnings);

}  // namespace vexadec
