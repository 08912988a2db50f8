#include "corpus/reference_decoders.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "corpus/corpus.h"

namespace vexa_corpus {
namespace {

std::string readText(const std::string& path) {
  std::vector<uint8_t> bytes;
  readFile(path, &bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Runs the command with its output in out_path and its messages in a log
// (shown only if it fails: ffmpeg's muxer complains about the timestamps of
// ADTS frames with several blocks), reads the floats, removes both files.
bool runToFloats(const std::string& command, const std::string& out_path, int channels, Planar* out,
                 std::string* error) {
  const std::string log_path = out_path + ".log";
  const int status = std::system((command + " 2>'" + log_path + "'").c_str());
  std::vector<float> samples;
  const bool read = status == 0 && readFloats(out_path, &samples);
  const std::string log = readText(log_path);
  std::remove(out_path.c_str());
  std::remove(log_path.c_str());
  if (!read) {
    *error = "failed (status " + std::to_string(status) + "): " + command + "\n" + log;
    return false;
  }
  *out = deinterleave(samples, channels);
  return true;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string scratchDir() {
  const std::string dir = VEXA_CRAFTED_DIR;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

bool decodeWithFfmpeg(const std::string& aac_path, int channels, Planar* out, std::string* error) {
  const std::string out_path = aac_path + "." + std::to_string(getpid()) + ".ffmpeg.f32";
  return runToFloats(
      "ffmpeg -nostdin -hide_banner -loglevel error -y -c:a aac -channel_order "
      "coded -i " +
          quoted(aac_path) + " -f f32le " + quoted(out_path),
      out_path, channels, out, error);
}

bool decodeWithFaad(const std::string& aac_path, int channels, Planar* out, std::string* error) {
  const std::string out_path = aac_path + "." + std::to_string(getpid()) + ".faad.f32";
  return runToFloats(
      "faad -q -f 2 -b 4 -o " + quoted(out_path) + " " + quoted(aac_path) + " >/dev/null", out_path,
      channels, out, error);
}

}  // namespace vexa_corpus
