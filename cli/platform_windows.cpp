// The platform layer on Windows: names go to the system as UTF-16 (the
// "W" functions and msvcrt's _w* calls), the command line is read in
// UTF-16, standard streams are switched to binary, and text reaches a
// console through WriteConsoleW. Only KERNEL32 and msvcrt are used.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform.h"

namespace vexadec::platform {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = int(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], n);
  return wide;
}

std::string narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int size = int(length);
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

// Splits a command line as the Microsoft C runtime does: white space
// separates arguments; double quotes group, and "" inside quotes is one
// quote; 2n backslashes before a quote are n backslashes and the quote
// groups, 2n+1 are n backslashes and a literal quote; other backslashes
// are literal. The program name is taken up to white space, or between
// quotes, with no escapes.
std::vector<std::wstring> splitCommandLine(const wchar_t* p) {
  std::vector<std::wstring> args;
  std::wstring name;
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) name += *p;
    if (*p) ++p;
  } else {
    for (; *p && *p != L' ' && *p != L'\t'; ++p) name += *p;
  }
  args.push_back(name);
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring arg;
    bool quoted = false;
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
      size_t slashes = 0;
      while (*p == L'\\') {
        ++slashes;
        ++p;
      }
      if (*p == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg += L'"';
        } else if (quoted && p[1] == L'"') {
          arg += L'"';
          ++p;
        } else {
          quoted = !quoted;
        }
        ++p;
      } else {
        arg.append(slashes, L'\\');
        if (*p && (quoted || (*p != L' ' && *p != L'\t'))) arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

HANDLE handleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

FileIdentity identityOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return {};
  FileIdentity id;
  id.valid = true;
  id.device = info.dwVolumeSerialNumber;
  id.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

void setErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    default:
      errno = EIO;
      break;
  }
}

}  // namespace

std::vector<std::string> arguments(int /*argc*/, char** /*argv*/) {
  std::vector<std::string> args;
  for (const std::wstring& arg : splitCommandLine(GetCommandLineW()))
    args.push_back(narrow(arg.data(), arg.size()));
  return args;
}

void useBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::FILE* openFile(const std::string& path, const char* mode) {
  const std::string m(mode);
  return _wfopen(widen(path).c_str(), std::wstring(m.begin(), m.end()).c_str());
}

std::FILE* createNewFile(const std::string& path) {
  // Shared for deletion, so that the console handler below can remove the
  // file while it is open (it goes when the last handle closes).
  const HANDLE h =
      CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    setErrnoFromLastError();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (!f) {
    const int saved = errno;
    if (fd < 0) {
      CloseHandle(h);
    } else {
      _close(fd);
    }
    DeleteFileW(widen(path).c_str());
    errno = saved;
  }
  return f;
}

int openForReading(const std::string& path) {
  return _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY);
}

int64_t readSome(int fd, uint8_t* out, size_t max) {
  // _read takes an unsigned count and returns an int.
  const unsigned count = max > 0x40000000u ? 0x40000000u : unsigned(max);
  while (true) {
    const int n = _read(fd, out, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void closeDescriptor(int fd) { _close(fd); }

bool seekDescriptor(int fd, uint64_t offset) {
  if (offset > uint64_t(INT64_MAX)) return false;
  return _lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) == static_cast<int64_t>(offset);
}

DescriptorStatus statusOf(int fd) {
  DescriptorStatus status;
  struct _stati64 st;
  if (_fstati64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG) {
    status.regular = true;
    status.size = uint64_t(st.st_size);
  }
  return status;
}

bool fileExists(const std::string& path) {
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

PathKind pathKind(const std::string& path) {
  const std::wstring name = widen(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices (NUL, CON) have no attributes but open.
    HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathKind::Missing;
    CloseHandle(h);
    return PathKind::Special;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
  HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return PathKind::Regular;
  const DWORD type = GetFileType(h);
  CloseHandle(h);
  return type == FILE_TYPE_DISK ? PathKind::Regular : PathKind::Special;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  setErrnoFromLastError();
  return false;
}

bool removeFile(const std::string& path) { return _wremove(widen(path).c_str()) == 0; }

FileIdentity identityOf(const std::string& path) {
  // No access rights asked: only the file's information is read, also of
  // a file another program holds open.
  HANDLE h =
      CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileIdentity id = identityOfHandle(h);
  CloseHandle(h);
  return id;
}

FileIdentity identityOf(std::FILE* stream) {
  const HANDLE h = handleOf(stream);
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK) return {};
  return identityOfHandle(h);
}

bool seekTo(std::FILE* stream, int64_t offset, int whence) {
  return fseeko64(stream, offset, whence) == 0;
}

int64_t tellPosition(std::FILE* stream) { return ftello64(stream); }

bool isRewritableFile(std::FILE* stream) {
  // A file opened for appending (">>") is positioned at its end, unless
  // it is empty; then rewriting its start is what appending would do.
  const HANDLE h = handleOf(stream);
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && tellPosition(stream) == 0;
}

bool isTerminal(std::FILE* stream) {
  DWORD mode = 0;
  const HANDLE h = handleOf(stream);
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

void stopOnBrokenPipe(std::FILE* stream) {
  // msvcrt maps ERROR_BROKEN_PIPE to EPIPE and ERROR_NO_DATA (the pipe is
  // being closed) to EINVAL.
  const int error = errno;
  if (error != EPIPE && error != EINVAL) return;
  const HANDLE h = handleOf(stream);
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return;
  // Nothing more can reach the reader; flushing at exit would fail again.
  TerminateProcess(GetCurrentProcess(), 141);
}

void writeText(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  if (isTerminal(stream)) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    if (WriteConsoleW(handleOf(stream), wide.data(), DWORD(wide.size()), &written, nullptr)) return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

namespace {

// The temporary output that Ctrl-C, Ctrl-Break or closing the console
// removes. The console runs its handlers in a thread of their own: the
// name is written before the flag is set, and only read there.
wchar_t interrupt_path[32768];
std::atomic<bool> interrupt_armed{false};

BOOL WINAPI removeAndStop(DWORD event) {
  if (!interrupt_armed.load() ||
      (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT))
    return FALSE;  // the default: the program ends
  DeleteFileW(interrupt_path);
  // Ends as Windows ends a console program on Ctrl-C, before the decode can
  // write on or rename the file.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void removeOnInterrupt(const std::string& path) {
  interrupt_armed = false;
  const std::wstring name = widen(path);
  if (name.empty() || name.size() >= sizeof interrupt_path / sizeof interrupt_path[0]) return;
  name.copy(interrupt_path, name.size());
  interrupt_path[name.size()] = L'\0';
  static const bool installed = SetConsoleCtrlHandler(removeAndStop, TRUE) != 0;
  interrupt_armed = installed;
}

void forgetOnInterrupt() { interrupt_armed = false; }

}  // namespace vexadec::platform
