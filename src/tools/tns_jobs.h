// The filter runs of temporal noise shaping (ISO/IEC 14496-3, 4.6.9) as
// jobs, and the implementations that run them (tns.cpp, tns_fma.cpp).
#pragma once

#include <cstdint>
#include <type_traits>

namespace vexa {

// Highest filter order used, for long and short windows alike; codes above
// it are ignored.
constexpr int32_t kMaxTnsOrder = 20;

// fixed(std::integral_constant<int32_t, order>) for the orders 1 to 8, which
// have unrolled forms, else generic().
template <class Fixed, class Generic>
void withOrderUpTo8(int32_t order, Fixed fixed, Generic generic) {
  switch (order) {
    case 1:
      return fixed(std::integral_constant<int32_t, 1>{});
    case 2:
      return fixed(std::integral_constant<int32_t, 2>{});
    case 3:
      return fixed(std::integral_constant<int32_t, 3>{});
    case 4:
      return fixed(std::integral_constant<int32_t, 4>{});
    case 5:
      return fixed(std::integral_constant<int32_t, 5>{});
    case 6:
      return fixed(std::integral_constant<int32_t, 6>{});
    case 7:
      return fixed(std::integral_constant<int32_t, 7>{});
    case 8:
      return fixed(std::integral_constant<int32_t, 8>{});
    default:
      return generic();
  }
}

// The filters of a channel stream touch disjoint lines (the filters of a
// window cover adjacent band ranges, windows their own 128 lines), so they
// may run in any order. Runs of the same order go in pairs, two lanes of
// double steps, and up to four pairs step line by line together, so that
// their dependency chains (each line waits for the one before) overlap; a
// lane with no run of its own repeats the other lane's. The runs of a
// batch need not be of one length: a lane whose run ends takes up its
// partner's, and a pair whose runs both end leaves.
struct TnsJob {
  float* start;
  int32_t size;
  int32_t inc;
  int32_t order;
  float lpc[kMaxTnsOrder + 1];
};

constexpr int32_t kMaxJobs = 8 * 4;             // of one channel stream
constexpr int32_t kMaxPairJobs = 2 * kMaxJobs;  // of both streams of a pair

// Runs jobs[0 .. count - 1], count <= kMaxPairJobs: in batches of SSE2
// double steps where the build has SSE2, else one at a time (tnsFilter).
void runTnsJobs(const TnsJob* jobs, int32_t count);
// The same batches with fused multiply-adds (x86 processors with FMA3,
// tns_fma.cpp): the same bits, as every product is exact in double.
void runTnsJobsFma(const TnsJob* jobs, int32_t count);

}  // namespace vexa
