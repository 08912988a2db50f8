#include "progress.h"

#include <cstdio>

namespace vexadec {

namespace {
constexpr auto kInterval = std::chrono::milliseconds(200);
}

Progress::Progress(bool enabled, size_t total_bytes, int sample_rate)
    : enabled_(enabled),
      total_(total_bytes),
      rate_(sample_rate),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::update(size_t position, uint64_t frames_out) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < kInterval) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double audio_seconds = rate_ > 0 ? double(frames_out) * 1024.0 / rate_ : 0.0;
  const double percent = total_ ? 100.0 * double(position) / double(total_) : 100.0;
  std::fprintf(stderr, "\r%5.1f%%  %8.1f s decoded  %6.1fx real time ", percent, audio_seconds,
               elapsed > 0 ? audio_seconds / elapsed : 0.0);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clearLine() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%60s\r", "");
  shown_ = false;
}

void Progress::finish() { clearLine(); }

}  // namespace vexadec
