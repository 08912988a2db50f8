// Where the PCM goes: a file or standard output ("-"), as WAV or as bare
// PCM. A WAV on a regular file gets its sizes patched when it is closed
// (RF64 beyond 4 GiB); on a pipe the header says "size unknown" from the
// start.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "output_target.h"
#include "wav_header.h"

namespace vexadec {

// What an output may not do (see OutputTarget).
struct OutputRules {
  std::string input;          // the input's name, "-" for standard input
  bool overwrite = false;     // an existing file may be replaced
  bool keep_partial = false;  // write to the name directly and keep it on failure
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Opens `path` ("-" for standard output) as OutputTarget does, by
  // `rules`, and writes the WAV header unless `raw_pcm`. On failure `error`
  // says why, and `*refused` whether the rules refused the name.
  bool open(const std::string& path, const WavFormat& format, bool raw_pcm,
            const OutputRules& rules, std::string& error, bool* refused = nullptr);
  // The same on a stream the caller opened and closes; `name` is for messages.
  bool attach(std::FILE* file, const std::string& name, const WavFormat& format, bool raw_pcm,
              std::string& error);
  bool write(const uint8_t* data, size_t size, std::string& error);
  // Writes the WAV pad byte and patches the sizes where possible; a file
  // that open() made then takes its name.
  bool close(std::string& error);
  // Gives up the output: what open() wrote goes, unless --keep-partial.
  void discard();

  uint64_t dataBytes() const { return data_bytes_; }
  bool seekable() const { return seekable_; }

 private:
  std::FILE* file_ = nullptr;
  bool owns_file_ = false;
  bool raw_pcm_ = true;
  bool seekable_ = false;
  WavFormat format_;
  uint64_t data_bytes_ = 0;
  std::string path_;
  OutputTarget target_;
};

// True when the stream is a regular file written from its start, whose
// header can be rewritten at the end.
bool isSeekableFile(std::FILE* file);

}  // namespace vexadec
