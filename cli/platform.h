// What differs between POSIX systems and Windows for vexadec, in one place.
// Inside the program every file name is UTF-8; on Windows these functions
// turn it into UTF-16 for the system, so that names outside the console's
// code page open as they are. Everything else in the CLI is portable code
// that calls these (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexadec::platform {

// The command line as UTF-8 strings, the program name first. On Windows it
// is read from the UTF-16 command line (argv holds it in the ANSI code page
// there, which loses characters); elsewhere it is argv.
std::vector<std::string> arguments(int argc, char** argv);

// Puts standard input and output in binary mode (no CR LF translation, no
// end at Ctrl-Z). Call once before reading or writing them.
void useBinaryStandardStreams();

// fopen with a UTF-8 name; `mode` as for fopen and always binary ("rb",
// "wb", "r+b"). Null on failure with errno set.
std::FILE* openFile(const std::string& path, const char* mode);
// Creates `path` for writing (binary), failing with errno EEXIST when it
// exists already: for temporary files that must not take over another's.
std::FILE* createNewFile(const std::string& path);

// Unbuffered reading by descriptor, for input that must flow as it
// arrives (a pipe): open (-1 with errno on failure; kStandardInput is
// standard input), read what is there (up to `max` bytes, 0 at the end,
// -1 with errno on an error; interrupted reads are retried), close.
constexpr int kStandardInput = 0;
int openForReading(const std::string& path);
int64_t readSome(int fd, uint8_t* out, size_t max);
void closeDescriptor(int fd);
// Moves a regular file's read position to `offset` from its start.
bool seekDescriptor(int fd, uint64_t offset);
// Whether the descriptor is a regular file, and then its size.
struct DescriptorStatus {
  bool regular = false;
  uint64_t size = 0;
};
DescriptorStatus statusOf(int fd);

bool fileExists(const std::string& path);

// What a name refers to, for deciding how to write an output there. A
// symbolic link counts as Link whatever it points to; devices, pipes and
// sockets (NUL and CON on Windows) are Special.
enum class PathKind { Missing, Regular, Link, Directory, Special };
PathKind pathKind(const std::string& path);
// Renames `from` to `to`, replacing `to` if it exists. On failure errno
// says why.
bool renameReplacing(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);

// Removes `path` when a signal stops the program (Ctrl-C, SIGTERM, SIGHUP;
// on Windows Ctrl-C, Ctrl-Break and closing the console) before
// forgetOnInterrupt(): an output's temporary file, one at a time, made by
// createNewFile. A program ended by kill -9 or TerminateProcess leaves it.
void removeOnInterrupt(const std::string& path);
void forgetOnInterrupt();

// Identifies a file whatever name or link it is reached through (device
// and inode; volume serial number and file index on Windows). `valid` is
// false when the file cannot be queried.
struct FileIdentity {
  bool valid = false;
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity& o) const {
    return valid && o.valid && device == o.device && file == o.file;
  }
};
FileIdentity identityOf(const std::string& path);
FileIdentity identityOf(std::FILE* stream);

// 64-bit positions, also for files above 2 GiB on 32-bit systems.
bool seekTo(std::FILE* stream, int64_t offset, int whence);
int64_t tellPosition(std::FILE* stream);

// True when the stream is a regular file, not opened for appending, and
// positioned at its start: a WAV header written there can be patched.
bool isRewritableFile(std::FILE* stream);

// True when the stream is an interactive terminal (a console on Windows).
bool isTerminal(std::FILE* stream);

// Call when a write to `stream` has failed, with errno as the write left
// it. When the stream is a pipe whose reader has gone (vexadec - - | head),
// the program ends there without a word, as SIGPIPE ends it on POSIX
// systems; on Windows, whose C runtime reports that as EPIPE or EINVAL,
// with exit status 141 (128 + SIGPIPE, what a POSIX shell shows then).
// Otherwise it returns with errno unchanged.
void stopOnBrokenPipe(std::FILE* stream);

// Writes UTF-8 text to standard error or output; on a Windows console as
// UTF-16, so that file names show as they are.
void writeText(std::FILE* stream, const std::string& text);

}  // namespace vexadec::platform
