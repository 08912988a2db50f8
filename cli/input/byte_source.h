// The input bytes as a window that moves forward: readers ask for as many
// bytes as they need to look at, and release what they are done with, so
// that a stream from a pipe is decoded as it arrives with memory bounded by
// the largest look-ahead, not by the input's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexadec {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Makes at least `n` bytes from the current position available unless
  // the input ends first; returns the bytes available (possibly fewer).
  size_t ensure(size_t n);
  // Reads whatever the next pull gives (one read of a pipe); false at the end.
  bool more();
  const uint8_t* data() const { return buffer_.data() + start_; }
  size_t available() const { return buffer_.size() - start_; }
  // The input has ended and every byte of it is in the window.
  bool atEnd() const { return ended_; }
  // Position of data()[0] in the input.
  uint64_t position() const { return position_; }
  // Moves the window `n` bytes on (at most available()).
  void skip(size_t n);
  // A read failed (not the end of the input); `error` says why.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Whether the input can be read again from its start (a regular file).
  virtual bool regularFile() const { return false; }
  // Whether readAt() works, and the input's size then.
  virtual bool seekable() const { return false; }
  virtual uint64_t totalSize() const { return 0; }
  // Reads `n` bytes at `offset` from the input's start, apart from the
  // window (whose reading does not go on after it). False when they are
  // not all there.
  virtual bool readAt(uint64_t, uint8_t*, size_t) { return false; }

 protected:
  // Appends up to `max` bytes to `out`; 0 at the end of the input. On a
  // failure sets `error` and returns 0.
  virtual size_t pull(uint8_t* out, size_t max, std::string& error) = 0;

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
  uint64_t position_ = 0;
  bool ended_ = false;
  std::string error_;
};

// Bytes held in memory (tests and the fuzz target).
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t step = 0)
      : data_(data), size_(size), step_(step) {}
  // Bytes read a few at a time stand for a pipe; all at once for a file.
  bool seekable() const override { return step_ == 0; }
  uint64_t totalSize() const override { return size_; }
  bool readAt(uint64_t offset, uint8_t* out, size_t n) override;

 protected:
  size_t pull(uint8_t* out, size_t max, std::string& error) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  size_t step_;  // bytes per pull, 0 for as many as asked
};

// A file or standard input, read with plain reads so that a pipe's bytes
// are used as soon as they arrive.
class FileSource : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override;
  // `path` "-" is standard input. On failure `error` says why.
  bool open(const std::string& path, std::string& error);
  bool regularFile() const override { return regular_; }
  bool seekable() const override { return regular_; }
  uint64_t totalSize() const override { return size_; }
  bool readAt(uint64_t offset, uint8_t* out, size_t n) override;
  const std::string& name() const { return name_; }
  // The file's size when it is a regular file, else 0.
  uint64_t size() const { return size_; }

 protected:
  size_t pull(uint8_t* out, size_t max, std::string& error) override;

 private:
  int fd_ = -1;
  bool owns_ = false;
  bool regular_ = false;
  uint64_t size_ = 0;
  std::string name_;
};

}  // namespace vexadec
