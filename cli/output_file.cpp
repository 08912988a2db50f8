#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform.h"

namespace vexadec {

bool isSeekableFile(std::FILE* file) { return platform::isRewritableFile(file); }

OutputFile::~OutputFile() {
  if (file_ && owns_file_) std::fclose(file_);
}

bool OutputFile::open(const std::string& path, const WavFormat& format, bool raw_pcm,
                      const OutputRules& rules, std::string& error, bool* refused) {
  const OutputTarget::Opened opened =
      target_.open(path, rules.input, rules.overwrite, rules.keep_partial, error);
  if (refused) *refused = opened == OutputTarget::Opened::Refused;
  if (opened != OutputTarget::Opened::Ok) return false;
  if (attach(target_.stream(), target_.name(), format, raw_pcm, error)) return true;
  discard();
  return false;
}

bool OutputFile::attach(std::FILE* file, const std::string& name, const WavFormat& format,
                        bool raw_pcm, std::string& error) {
  file_ = file;
  owns_file_ = false;
  path_ = name;
  format_ = format;
  raw_pcm_ = raw_pcm;
  data_bytes_ = 0;
  seekable_ = isSeekableFile(file_);
  if (raw_pcm_) return true;
  // Until the sizes are patched the header says "unknown", which is also
  // right if the program is stopped half-way. A file that can be patched
  // gets room for the 64-bit sizes of RF64.
  std::vector<uint8_t> header = seekable_ ? makeRewritableWavHeader(format_, kUnknownDataSize)
                                          : makeWavHeader(format_, kUnknownDataSize);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    platform::stopOnBrokenPipe(file_);
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool OutputFile::write(const uint8_t* data, size_t size, std::string& error) {
  if (size == 0) return true;
  if (std::fwrite(data, 1, size, file_) != size) {
    platform::stopOnBrokenPipe(file_);
    error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  data_bytes_ += size;
  return true;
}

bool OutputFile::close(std::string& error) {
  if (!file_) return true;
  bool ok = true;
  if (!raw_pcm_) {
    if (data_bytes_ & 1) ok = std::fputc(0, file_) != EOF;
    if (ok && seekable_) {
      std::vector<uint8_t> header = makeRewritableWavHeader(format_, data_bytes_);
      ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
           std::fwrite(header.data(), 1, header.size(), file_) == header.size() &&
           std::fseek(file_, 0, SEEK_END) == 0;
    }
  }
  if (ok) ok = std::fflush(file_) == 0;
  if (!ok) platform::stopOnBrokenPipe(file_);
  if (!ok) error = "cannot write " + path_ + ": " + std::strerror(errno);
  if (owns_file_ && std::fclose(file_) != 0 && ok) {
    error = "cannot close " + path_ + ": " + std::strerror(errno);
    ok = false;
  }
  file_ = nullptr;
  if (ok && target_.stream()) ok = target_.commit(error);
  if (!ok) target_.discard();
  return ok;
}

void OutputFile::discard() {
  if (file_ && owns_file_) std::fclose(file_);
  file_ = nullptr;
  target_.discard();
}

}  // namespace vexadec
