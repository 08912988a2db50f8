// Reads the whole compressed stream into memory: AAC streams are small
// next to their PCM, and the ADTS scanner wants to look ahead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexadec {

// `path` "-" reads standard input. On failure `error` says why.
bool readInputFile(const std::string& path, std::vector<uint8_t>& data, std::string& error);

}  // namespace vexadec
