// Many streams at once: N threads, each with an instance of its own,
// decode the same benchmark stream over and over for a fixed time, and the
// frames decoded per second per thread are compared with one thread
// alone. An instance is used by one thread and instances share nothing but
// the constant tables, so a ratio below 1 shows what the threads contend
// for: caches and memory bandwidth (each instance touches its own 3 MiB
// block), or cores that other work occupies.
//   vexa_many_streams [SECONDS_PER_POINT] [STREAM] [MAX_THREADS]
// Defaults: 2 seconds, stereo44, the number of cores. Prints one row per N
// (1, 2, 4, 8 and the core count, each up to MAX_THREADS), and as a
// control the same ratio for threads that only run integer arithmetic in
// registers (four xorshift generators side by side, several operations a
// cycle as the decoder has): what the machine itself gives a busy thread
// when N are busy (a virtual machine's cores may share physical ones).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_streams.h"
#include "decoders.h"

namespace {

using Clock = std::chrono::steady_clock;

// Frames one thread decodes until stop is set, whole streams at a time.
int64_t decodeUntil(const vexa_bench::BenchStream& stream, const std::atomic<bool>& start,
                    const std::atomic<bool>& stop) {
  std::unique_ptr<vexa_bench::Decoder> decoder = vexa_bench::makeVexaDecoder(1);
  while (!start.load(std::memory_order_acquire)) std::this_thread::yield();
  int64_t frames = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    const vexa_bench::DecodeRun run = decoder->run(stream);
    if (!run.error.empty()) {
      std::fprintf(stderr, "decode failed: %s\n", run.error.c_str());
      std::exit(1);
    }
    frames += run.frames;
  }
  return frames;
}

// Steps of the register-only control until stop is set.
int64_t controlUntil(const std::atomic<bool>& start, const std::atomic<bool>& stop,
                     uint64_t* sink) {
  while (!start.load(std::memory_order_acquire)) std::this_thread::yield();
  uint64_t a = 1, b = 2, c = 3, d = 4;
  int64_t steps = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    for (int i = 0; i < 4096; ++i) {
      a ^= a << 13, b ^= b << 13, c ^= c << 13, d ^= d << 13;
      a ^= a >> 7, b ^= b >> 7, c ^= c >> 7, d ^= d >> 7;
      a ^= a << 17, b ^= b << 17, c ^= c << 17, d ^= d << 17;
    }
    steps += 4096;
  }
  *sink = a ^ b ^ c ^ d;
  return steps;
}

// Units per second of `threads` threads together, each running
// work(start, stop, thread) from start until stop and returning its units.
template <class Work>
double rateOf(int threads, double seconds, Work work) {
  std::atomic<bool> start{false}, stop{false};
  std::vector<int64_t> units(size_t(threads), 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] { units[size_t(t)] = work(start, stop, t); });
  const Clock::time_point begin = Clock::now();
  start.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (std::thread& t : pool) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  int64_t total = 0;
  for (int64_t n : units) total += n;
  return double(total) / elapsed;
}

// Frames per second of all decoding threads together.
double throughput(const vexa_bench::BenchStream& stream, int threads, double seconds) {
  return rateOf(threads, seconds,
                [&stream](const std::atomic<bool>& start, const std::atomic<bool>& stop, int) {
                  return decodeUntil(stream, start, stop);
                });
}

// Steps per second of all control threads together.
double controlThroughput(int threads, double seconds) {
  std::vector<uint64_t> sinks(size_t(threads), 0);
  const double rate =
      rateOf(threads, seconds,
             [&sinks](const std::atomic<bool>& start, const std::atomic<bool>& stop, int t) {
               return controlUntil(start, stop, &sinks[size_t(t)]);
             });
  uint64_t sink = 0;
  for (uint64_t v : sinks) sink ^= v;
  if (sink == 42) std::printf(" ");  // keeps the generators' work
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  const std::string name = argc > 2 ? argv[2] : "stereo44";
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int max_threads = argc > 3 ? std::atoi(argv[3]) : cores;
  const vexa_bench::BenchStream* stream = nullptr;
  for (const vexa_bench::BenchStream& s : vexa_bench::benchStreams())
    if (s.name == name) stream = &s;
  if (stream == nullptr || seconds <= 0 || max_threads < 1) {
    std::fprintf(stderr, "usage: %s [SECONDS_PER_POINT] [STREAM] [MAX_THREADS]\n", argv[0]);
    return 2;
  }
  std::vector<int> counts;
  for (int n : {1, 2, 4, 8, cores})
    if (n <= max_threads && std::find(counts.begin(), counts.end(), n) == counts.end())
      counts.push_back(n);
  std::sort(counts.begin(), counts.end());

  std::printf("stream %s, %d cores, %.1f s per point\n", name.c_str(), cores, seconds);
  std::printf(
      "| threads | frames/s in all | frames/s per thread | per thread / one thread | control: "
      "per thread / one thread |\n");
  std::printf("|---|---|---|---|---|\n");
  double single = 0.0, control_single = 0.0;
  for (int n : counts) {
    const double all = throughput(*stream, n, seconds);
    const double control = controlThroughput(n, seconds / 2);
    if (n == 1) single = all, control_single = control;
    std::printf("| %d | %.0f | %.0f | %.2f | %.2f |\n", n, all, all / n, all / n / single,
                control / n / control_single);
    std::fflush(stdout);
  }
  return 0;
}
