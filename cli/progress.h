// The progress line on standard error: percent of the input and decoding
// speed as a multiple of real time. Only drawn on a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vexadec {

class Progress {
 public:
  Progress(bool enabled, size_t total_bytes, int sample_rate);
  void update(size_t position, uint64_t frames_out);
  // Clears the line so that later messages start on a clean line.
  void finish();
  // Call before printing a message while the line may be shown.
  void clearLine();

 private:
  bool enabled_;
  bool shown_ = false;
  size_t total_;
  int rate_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace vexadec
