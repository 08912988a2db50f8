#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace vexadec {

namespace {
// One read asks for this much; a pipe gives what it has.
constexpr size_t kReadSize = 65536;
}  // namespace

bool ByteSource::more() {
  if (ended_) return false;
  // Drop released bytes before growing, so the buffer stays as large as the
  // largest window asked for.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
  }
  // Into a chunk of its own, so that a read that brings a few bytes costs
  // a few bytes, not the clearing of a whole read's room.
  uint8_t chunk[kReadSize];
  const size_t got = pull(chunk, kReadSize, error_);
  buffer_.insert(buffer_.end(), chunk, chunk + got);
  if (got == 0) ended_ = true;
  return got > 0;
}

size_t ByteSource::ensure(size_t n) {
  while (available() < n && more()) {
  }
  return available();
}

void ByteSource::skip(size_t n) {
  n = std::min(n, available());
  start_ += n;
  position_ += n;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
}

size_t MemorySource::pull(uint8_t* out, size_t max, std::string&) {
  size_t n = std::min(max, size_ - offset_);
  if (step_ > 0) n = std::min(n, step_);
  if (n > 0) std::memcpy(out, data_ + offset_, n);
  offset_ += n;
  return n;
}

bool MemorySource::readAt(uint64_t offset, uint8_t* out, size_t n) {
  if (offset > size_ || n > size_ - offset) return false;
  if (n > 0) std::memcpy(out, data_ + offset, n);
  return true;
}

bool FileSource::readAt(uint64_t offset, uint8_t* out, size_t n) {
  if (!regular_ || !platform::seekDescriptor(fd_, offset)) return false;
  while (n > 0) {
    const int64_t got = platform::readSome(fd_, out, n);
    if (got <= 0) return false;
    out += got;
    n -= size_t(got);
  }
  return true;
}

FileSource::~FileSource() {
  if (owns_ && fd_ >= 0) platform::closeDescriptor(fd_);
}

bool FileSource::open(const std::string& path, std::string& error) {
  name_ = path;
  if (path == "-") {
    // Binary already: main() switched the standard streams.
    fd_ = platform::kStandardInput;
  } else {
    fd_ = platform::openForReading(path);
    if (fd_ < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    owns_ = true;
  }
  const platform::DescriptorStatus status = platform::statusOf(fd_);
  regular_ = status.regular;
  if (regular_) size_ = status.size;
  return true;
}

size_t FileSource::pull(uint8_t* out, size_t max, std::string& error) {
  const int64_t n = platform::readSome(fd_, out, max);
  if (n >= 0) return size_t(n);
  error = "cannot read " + name_ + ": " + std::strerror(errno);
  return 0;
}

}  // namespace vexadec
