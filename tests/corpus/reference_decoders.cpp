#include "corpus/reference_decoders.h"

#include <unistd.h>

#include <cstdint>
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
// VEXA_REFERENCE_CACHE names a folder that keeps each reference decode
// under the stream's content hash: a run on the build machine fills it, a
// run of the Windows build under wine (which cannot start ffmpeg or faad)
// reads it. Empty when the variable is not set.
std::string cachePath(const std::string& tool, const std::string& aac_path) {
  const char* dir = std::getenv("VEXA_REFERENCE_CACHE");
  std::vector<uint8_t> bytes;
  if (!dir || !*dir || !readFile(aac_path, &bytes)) return std::string();
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  char name[40];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::string(dir) + "/" + name + "." + tool + ".f32";
}

bool runToFloats(const std::string& command, const std::string& out_path, int channels, Planar* out,
                 std::string* error, const std::string& cached) {
  std::vector<float> samples;
  if (!cached.empty() && readFloats(cached, &samples)) {
    *out = deinterleave(samples, channels);
    return true;
  }
  const std::string log_path = out_path + ".log";
  const int status = std::system((command + " 2>'" + log_path + "'").c_str());
  const bool read = status == 0 && readFloats(out_path, &samples);
  const std::string log = readText(log_path);
  if (read && !cached.empty()) {
    std::error_code ec;
    std::filesystem::copy_file(out_path, cached + ".tmp",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(cached + ".tmp", cached, ec);
  }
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
      out_path, channels, out, error, cachePath("ffmpeg", aac_path));
}

bool decodeWithFaad(const std::string& aac_path, int channels, Planar* out, std::string* error) {
  const std::string out_path = aac_path + "." + std::to_string(getpid()) + ".faad.f32";
  return runToFloats(
      "faad -q -f 2 -b 4 -o " + quoted(out_path) + " " + quoted(aac_path) + " >/dev/null", out_path,
      channels, out, error, cachePath("faad", aac_path));
}

}  // namespace vexa_corpus
