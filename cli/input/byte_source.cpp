#include "byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#define vexadec_read _read
#define vexadec_close _close
#define vexadec_open _open
#define vexadec_fstat _fstat
#define vexadec_stat_t struct _stat
#define VEXADEC_O_FLAGS (_O_RDONLY | _O_BINARY)
#else
#include <unistd.h>
#define vexadec_read ::read
#define vexadec_close ::close
#define vexadec_open ::open
#define vexadec_fstat ::fstat
#define vexadec_stat_t struct stat
#define VEXADEC_O_FLAGS O_RDONLY
#endif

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
  const size_t old = buffer_.size();
  buffer_.resize(old + kReadSize);
  const size_t got = pull(buffer_.data() + old, kReadSize, error_);
  buffer_.resize(old + got);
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

FileSource::~FileSource() {
  if (owns_ && fd_ >= 0) vexadec_close(fd_);
}

bool FileSource::open(const std::string& path, std::string& error) {
  name_ = path;
  if (path == "-") {
    fd_ = 0;
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
  } else {
    fd_ = vexadec_open(path.c_str(), VEXADEC_O_FLAGS);
    if (fd_ < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    owns_ = true;
  }
  vexadec_stat_t st;
  regular_ = vexadec_fstat(fd_, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
  if (regular_) size_ = uint64_t(st.st_size);
  return true;
}

size_t FileSource::pull(uint8_t* out, size_t max, std::string& error) {
  while (true) {
    const auto n = vexadec_read(fd_, out, static_cast<unsigned>(max));
    if (n >= 0) return size_t(n);
    if (errno == EINTR) continue;
    error = "cannot read " + name_ + ": " + std::strerror(errno);
    return 0;
  }
}

}  // namespace vexadec
