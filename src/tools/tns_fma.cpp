// The TNS filter batches with fused multiply-adds: acc - a * b in one
// operation, one less on the chain from one line to the next. Every
// product of the filters is exact in double precision (two single-precision
// factors), so the results are the bits of the product and subtraction of
// tns.cpp; only which NaN comes out where two meet may differ, and every
// NaN becomes 0 in PCM. Chosen by selectKernels where cpuFlags() has
// kCpuFma; built for x86 only (src/CMakeLists.txt).
#include <immintrin.h>

#include "tools/tns_jobs.h"

namespace vexa {
namespace {

#define VEXA_TNS_TARGET __attribute__((target("fma")))

VEXA_TNS_TARGET inline __m128d subtractProduct(__m128d acc, __m128d a, __m128d b) {
  return _mm_fnmadd_pd(a, b, acc);
}

}  // namespace
}  // namespace vexa

#include "tools/tns_batch.h"

namespace vexa {

void runTnsJobsFma(const TnsJob* jobs, int32_t count) { runJobsInBatches(jobs, count); }

}  // namespace vexa
