// Instances share nothing but read-only tables: decoding different streams
// in several threads at once, one instance each, gives exactly the PCM of
// decoding them one after the other. Run under ThreadSanitizer too
// (-DVEXA_SANITIZE=thread), which reports any shared write.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/encoded_streams.h"

namespace {

using vexa_fuzz::CheckedDecoder;
using vexa_fuzz::InitArgs;
using vexa_test::EncodedStream;
using Bytes = std::vector<uint8_t>;

struct Job {
  const char* stream;
  bool raw;
  int32_t bits;
  int32_t simd;
  int32_t downmix;
};

// Every frame of the stream, concatenated PCM, then the failure text of
// the contract checks (empty when all held).
std::string decodeJob(const Job& job, Bytes& pcm) {
  const EncodedStream& s = vexa_test::encodedStream(job.stream);
  CheckedDecoder d;
  InitArgs a;
  a.channels = s.channels;
  a.rate = s.rate;
  a.bits = job.bits;
  a.simd = job.simd;
  a.downmix = job.downmix;
  a.adif = 0;
  a.adts = job.raw ? 0 : 1;
  if (d.init(a) != 0) return "vexaInit failed: " + d.failure();
  for (size_t k = 0; k < s.frames.size(); ++k) {
    const vexa_fuzz::DecodeResult r = d.decode(job.raw ? s.raw(k) : s.frames[k]);
    if (r.result <= 0)
      return "frame " + std::to_string(k) + ": " + vexa_frame_result_name(r.result);
    pcm.insert(pcm.end(), r.pcm.begin(), r.pcm.end());
  }
  return d.failure();
}

TEST(Threads, ParallelInstancesDecodeAsInSequence) {
  const std::vector<Job> jobs = {
      {"mono", false, 16, 0, 0},    {"mono", true, 24, 1, 0},      {"stereo", false, 16, 1, 0},
      {"stereo", true, 20, 0, 0},   {"surround", false, 16, 0, 0}, {"surround", false, 16, 1, 2},
      {"surround", true, 24, 0, 1}, {"noise", false, 16, 1, 0},
  };
  // Streams are made before any thread starts.
  std::vector<Bytes> sequential(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    ASSERT_EQ(decodeJob(jobs[i], sequential[i]), "") << jobs[i].stream;
    ASSERT_FALSE(sequential[i].empty());
  }

  constexpr int kRounds = 3;  // each job in several threads at once
  std::vector<Bytes> parallel(jobs.size() * kRounds);
  std::vector<std::string> failures(parallel.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < parallel.size(); ++t)
    threads.emplace_back([&, t] { failures[t] = decodeJob(jobs[t % jobs.size()], parallel[t]); });
  for (std::thread& thread : threads) thread.join();

  for (size_t t = 0; t < parallel.size(); ++t) {
    const Job& job = jobs[t % jobs.size()];
    SCOPED_TRACE(std::string(job.stream) + (job.raw ? " raw" : " ADTS") + ", thread " +
                 std::to_string(t));
    EXPECT_EQ(failures[t], "");
    EXPECT_TRUE(parallel[t] == sequential[t % jobs.size()]);
  }
}

}  // namespace
