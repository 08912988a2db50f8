// Where vexadec's output goes, safely: never over its own input (the same
// file under any name or link), never over an existing file unless asked
// (-y), and through a temporary file beside the output that takes the
// output's name only once the decode is done, so that an interrupted or
// failed decode leaves no half file under that name (--keep-partial writes
// to the name directly). Standard output ("-"), devices and pipes are
// written as they are.
#pragma once

#include <cstdio>
#include <string>

namespace vexadec {

class OutputTarget {
 public:
  OutputTarget() = default;
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  // Removes what an open target wrote, unless it was committed or kept.
  ~OutputTarget();

  // Checks `output` against `input` ("-" is standard input or output) and
  // opens the stream to write. Refused: the output is the input, exists
  // without `overwrite`, or is a folder; Failed: it cannot be created.
  // Otherwise `error` says why.
  enum class Opened { Ok, Refused, Failed };
  Opened open(const std::string& output, const std::string& input, bool overwrite,
              bool keep_partial, std::string& error);

  std::FILE* stream() const { return stream_; }
  // The name for messages: the output's, not the temporary file's.
  const std::string& name() const { return name_; }
  // The temporary file while one is used, else empty.
  const std::string& temporaryName() const { return temporary_; }

  // The decode is done: closes the stream and gives the file its name.
  bool commit(std::string& error);
  // The decode failed: closes the stream and removes what was written,
  // unless --keep-partial asked to keep it.
  void discard();

 private:
  std::FILE* stream_ = nullptr;
  bool owns_stream_ = false;
  bool keep_partial_ = false;
  std::string name_;
  std::string temporary_;
};

}  // namespace vexadec
