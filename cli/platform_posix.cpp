// The platform layer on POSIX systems: file names are bytes, already UTF-8
// on any current system, and standard streams have no text mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace vexadec::platform {

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void useBinaryStandardStreams() {}

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::FILE* createNewFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = saved;
  }
  return f;
}

int openForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int64_t readSome(int fd, uint8_t* out, size_t max) {
  while (true) {
    const ssize_t n = ::read(fd, out, max);
    if (n >= 0 || errno != EINTR) return int64_t(n);
  }
}

void closeDescriptor(int fd) { ::close(fd); }

bool seekDescriptor(int fd, uint64_t offset) {
  if (offset > uint64_t(INT64_MAX)) return false;
  return ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset);
}

DescriptorStatus statusOf(int fd) {
  DescriptorStatus status;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    status.regular = true;
    status.size = uint64_t(st.st_size);
  }
  return status;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

PathKind pathKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Special;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {
FileIdentity identityFromStat(const struct stat& st) {
  FileIdentity id;
  id.valid = true;
  id.device = uint64_t(st.st_dev);
  id.file = uint64_t(st.st_ino);
  return id;
}
}  // namespace

FileIdentity identityOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return identityFromStat(st);
}

FileIdentity identityOf(std::FILE* stream) {
  struct stat st;
  if (::fstat(fileno(stream), &st) != 0) return {};
  return identityFromStat(st);
}

bool seekTo(std::FILE* stream, int64_t offset, int whence) {
  return ::fseeko(stream, off_t(offset), whence) == 0;
}

int64_t tellPosition(std::FILE* stream) { return int64_t(::ftello(stream)); }

bool isRewritableFile(std::FILE* stream) {
  // A file opened for appending (">>") would have its first bytes
  // overwritten by a patch of the header.
  const int fd = fileno(stream);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags != -1 && !(flags & O_APPEND) && tellPosition(stream) == 0;
}

bool isTerminal(std::FILE* stream) { return ::isatty(fileno(stream)) == 1; }

void stopOnBrokenPipe(std::FILE*) {
  // SIGPIPE ends the program before the write returns, unless the parent
  // left it ignored: then end as the default action would.
  if (errno != EPIPE) return;
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
}

void writeText(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

namespace {

// The path the signal handler removes; only async-signal-safe calls
// (unlink, signal, raise) touch it there.
char interrupt_path[4096];
volatile std::sig_atomic_t interrupt_armed = 0;
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeAndStop(int sig) {
  if (interrupt_armed) ::unlink(interrupt_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  interrupt_armed = 0;
  if (path.size() >= sizeof interrupt_path) return;
  std::memcpy(interrupt_path, path.c_str(), path.size() + 1);
  interrupt_armed = 1;
  for (int sig : kInterruptSignals) std::signal(sig, removeAndStop);
}

void forgetOnInterrupt() {
  interrupt_armed = 0;
  for (int sig : kInterruptSignals) std::signal(sig, SIG_DFL);
}

}  // namespace vexadec::platform
