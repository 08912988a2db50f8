#include "input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace vexadec {

bool readInputFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  const bool from_stdin = path == "-";
  std::FILE* f = from_stdin ? stdin : platform::openFile(path, "rb");
  if (!f) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  data.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  if (failed) error = "cannot read " + path + ": " + std::strerror(errno);
  if (!from_stdin) std::fclose(f);
  return !failed;
}

}  // namespace vexadec
