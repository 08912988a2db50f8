// Scalar filterbank (ISO/IEC 14496-3, 4.6.11): inverse MDCT of one frame,
// windowing with the sine or KBD window and overlap-add with the second half
// saved from the slot's previous frame.
//
// The inverse MDCT runs in place: log2(Q) butterfly stages, each block
// folded (difference with its mirrored second half) and rotated by one
// factor, then a pair stage that applies the last factor and the post
// rotation and scatters the results by symmetry into the N outputs.
#include "core/core_state.h"
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"

namespace vexa {

namespace {

struct ImdctTables {
  int32_t q;  // N / 4
  const float* stage_factors;
  const float* pair_factors;
  const int16_t* output_order;
  const float* post_sin;
  const float* post_cos;
};

const ImdctTables kLongTables = {512,
                                 imdctStageFactorsLong,
                                 imdctPairFactorsLong,
                                 imdctOutputOrderLong,
                                 imdctPostSinLong,
                                 imdctPostCosLong};
const ImdctTables kShortTables = {64,
                                  imdctStageFactorsShort,
                                  imdctPairFactorsShort,
                                  imdctOutputOrderShort,
                                  imdctPostSinShort,
                                  imdctPostCosShort};

// x: 2Q inputs, overwritten; y: 4Q outputs.
void imdctKernel(const ImdctTables& t, float* y, float* x) {
  const int32_t q = t.q;
  for (int32_t m = q; m >= 2; m /= 2) {
    for (int32_t b = 0; b < q / m; ++b) {
      float* block = x + 2 * m * b;
      const float c = t.stage_factors[m / 2 + b * m];
      for (int32_t i = 0; i < m; ++i) block[i] = block[i] - block[2 * m - 1 - i];
      for (int32_t i = 0; i < m; ++i) {
        const float u = block[i];
        const float v = c * block[m + i];
        block[i] = u + v;
        block[m + i] = u - v;
      }
    }
  }
  for (int32_t j = 0; j < q; ++j) {
    const float d = x[2 * j] - x[2 * j + 1];
    const float e = t.pair_factors[j] * x[2 * j + 1];
    const int32_t r = t.output_order[j] & (q - 1);
    const float p = (d - e) * t.post_sin[r];
    const float s = (d + e) * t.post_cos[r];
    y[q - 1 - r] = -p;
    y[q + r] = p;
    y[3 * q - 1 - r] = s;
    y[3 * q + r] = s;
  }
}

void windowOnlyLong(float* t, const float* y, const float* rise, const float* fall) {
  for (int32_t i = 0; i < 1024; ++i) {
    t[i] = rise[i] * y[i] + t[1024 + i];
    t[1024 + i] = fall[1024 + i] * y[1024 + i];
  }
}

// Long rise, 448 ones, short fall, 448 zeros.
void windowLongStart(float* t, const float* y, const float* rise, const float* short_fall) {
  for (int32_t i = 0; i < 1024; ++i) t[i] = rise[i] * y[i] + t[1024 + i];
  for (int32_t i = 0; i < 448; ++i) {
    t[1024 + i] = y[1024 + i];
    t[1600 + i] = 0.0f;
  }
  for (int32_t i = 0; i < 128; ++i) t[1472 + i] = short_fall[128 + i] * y[1472 + i];
}

// 448 zeros, short rise, 448 ones, long fall.
void windowLongStop(float* t, const float* y, const float* short_rise, const float* fall) {
  for (int32_t i = 0; i < 128; ++i) t[448 + i] = short_rise[i] * y[448 + i] + t[1472 + i];
  for (int32_t i = 0; i < 448; ++i) {
    t[i] = t[1024 + i];
    t[576 + i] = y[576 + i] + t[1600 + i];
  }
  for (int32_t i = 0; i < 1024; ++i) t[1024 + i] = fall[1024 + i] * y[1024 + i];
}

// Eight short transforms spaced 128 apart, starting 448 into the frame; the
// first rises with the previous frame's shape.
void windowEightShort(float* t, float* spectrum, float* scratch, int32_t prev, int32_t cur) {
  for (int32_t i = 0; i < 576; ++i) t[i] = t[1024 + i];
  int32_t shape = prev;
  for (int32_t w = 0; w < 8; ++w) {
    // Window w's outputs overwrite the consumed second half of window w - 1.
    float* z = scratch + 128 * w;
    imdctShortScalar(z, spectrum + 128 * w);
    const float* rise = shortWindows[shape];
    const float* fall = shortWindows[cur];
    float* out = t + 448 + 128 * w;
    for (int32_t i = 0; i < 128; ++i) {
      out[i] = out[i] + rise[i] * z[i];
      out[128 + i] = fall[128 + i] * z[128 + i];
    }
    shape = cur;
  }
  for (int32_t i = 0; i < 448; ++i) {
    t[576 + i] = t[576 + i] + t[1600 + i];
    t[1600 + i] = 0.0f;
  }
}

}  // namespace

void imdctLongScalar(float* out, float* in) { imdctKernel(kLongTables, out, in); }
void imdctShortScalar(float* out, float* in) { imdctKernel(kShortTables, out, in); }

void filterbankLongScalar(float* time_buffer, float* spectrum, int32_t window_sequence,
                          int32_t prev, int32_t cur) {
  alignas(16) float scratch[2048];
  imdctLongScalar(scratch, spectrum);
  if (window_sequence == ONLY_LONG_SEQUENCE)
    windowOnlyLong(time_buffer, scratch, longWindows[prev], longWindows[cur]);
  else if (window_sequence == LONG_START_SEQUENCE)
    windowLongStart(time_buffer, scratch, longWindows[prev], shortWindows[cur]);
  else
    windowLongStop(time_buffer, scratch, shortWindows[prev], longWindows[cur]);
}

void filterbankShortScalar(float* time_buffer, float* spectrum, int32_t prev, int32_t cur) {
  alignas(16) float scratch[2048];
  windowEightShort(time_buffer, spectrum, scratch, prev, cur);
}

}  // namespace vexa
