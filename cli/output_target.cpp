#include "output_target.h"

#include <cerrno>
#include <cstring>

#include "platform.h"

namespace vexadec {

namespace {

// Temporary files are tried as OUTPUT.part, OUTPUT.part1, ... until one is
// free; they sit in the output's folder so that the rename stays on one
// file system.
constexpr int kTemporaryNames = 100;

std::string temporaryFor(const std::string& output, int attempt) {
  return output + ".part" + (attempt > 0 ? std::to_string(attempt) : std::string());
}

}  // namespace

OutputTarget::~OutputTarget() { discard(); }

OutputTarget::Opened OutputTarget::open(const std::string& output, const std::string& input,
                                        bool overwrite, bool keep_partial, std::string& error) {
  keep_partial_ = keep_partial;
  const platform::FileIdentity in =
      input == "-" ? platform::identityOf(stdin) : platform::identityOf(input);
  if (output == "-") {
    if (platform::identityOf(stdout) == in) {
      error = "standard output is the input file; not writing over it";
      return Opened::Refused;
    }
    stream_ = stdout;
    name_ = "standard output";
    return Opened::Ok;
  }

  name_ = output;
  const platform::PathKind kind = platform::pathKind(output);
  if (kind == platform::PathKind::Directory) {
    error = output + " is a folder; give the output file's name";
    return Opened::Refused;
  }
  // The identity follows links, so a link to the input or a second hard
  // link of it is caught too.
  if (kind != platform::PathKind::Missing && platform::identityOf(output) == in) {
    error = output + " is the input file; not writing over it";
    return Opened::Refused;
  }
  const bool replaces = kind == platform::PathKind::Regular || kind == platform::PathKind::Link;
  if (replaces && !overwrite) {
    error = output + " exists; give -y (--overwrite) to replace it";
    return Opened::Refused;
  }

  // A link is written through (renaming over it would replace the link),
  // a device or pipe as it is.
  if (keep_partial || kind == platform::PathKind::Link || kind == platform::PathKind::Special) {
    stream_ = platform::openFile(output, "wb");
    if (!stream_) {
      error = "cannot create " + output + ": " + std::strerror(errno);
      return Opened::Failed;
    }
    owns_stream_ = true;
    keep_partial_ = true;  // nothing to take back from a file written in place
    return Opened::Ok;
  }

  for (int attempt = 0; attempt < kTemporaryNames; ++attempt) {
    const std::string candidate = temporaryFor(output, attempt);
    stream_ = platform::createNewFile(candidate);
    if (stream_) {
      temporary_ = candidate;
      owns_stream_ = true;
      platform::removeOnInterrupt(temporary_);
      return Opened::Ok;
    }
    if (errno != EEXIST) {
      // The user named the output; the temporary name only adds noise.
      error = "cannot create " + output + ": " + std::strerror(errno);
      return Opened::Failed;
    }
  }
  error = "cannot create a temporary file beside " + output + ": " + temporaryFor(output, 0) +
          " and the next " + std::to_string(kTemporaryNames - 1) + " names are taken";
  return Opened::Failed;
}

bool OutputTarget::commit(std::string& error) {
  bool ok = true;
  if (owns_stream_ && stream_ && std::fclose(stream_) != 0) {
    error = "cannot close " + name_ + ": " + std::strerror(errno);
    ok = false;
  }
  stream_ = nullptr;
  owns_stream_ = false;
  if (!ok) {
    discard();
    return false;
  }
  if (!temporary_.empty()) {
    if (!platform::renameReplacing(temporary_, name_)) {
      error = "cannot rename " + temporary_ + " to " + name_ + ": " + std::strerror(errno);
      discard();
      return false;
    }
    platform::forgetOnInterrupt();
    temporary_.clear();
  }
  return true;
}

void OutputTarget::discard() {
  if (owns_stream_ && stream_) std::fclose(stream_);
  stream_ = nullptr;
  owns_stream_ = false;
  if (!temporary_.empty()) {
    if (!keep_partial_) platform::removeFile(temporary_);
    platform::forgetOnInterrupt();
  }
  temporary_.clear();
}

}  // namespace vexadec
