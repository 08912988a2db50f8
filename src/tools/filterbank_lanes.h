// The filterbank of ISO/IEC 14496-3, 4.6.11 (inverse MDCT, windowing with
// the sine or KBD window, overlap-add with the half saved from the slot's
// previous frame) over a lane type L of eight lanes (see
// tools/imdct_fft.h): every computation path instantiates it with its own
// lane type, and all give the same bits. Every range and offset below is a
// multiple of eight.
//
// A file that includes this defines VEXA_LANES_TARGET first, as for
// imdct_fft.h; everything has internal linkage.
#pragma once

#include <cstdint>

#include "core/core_state.h"  // window sequences
#include "tables/tables.h"
#include "tools/imdct_fft.h"

namespace vexa {
namespace {

template <class L>
VEXA_LANES_TARGET inline void copyLanes(float* dst, const float* src, int32_t n) {
  for (int32_t i = 0; i < n; i += 8) L::store(dst + i, L::load(src + i));
}

// dst[i] += src[i], then src[i] = 0.
template <class L>
VEXA_LANES_TARGET inline void addAndClearLanes(float* dst, float* src, int32_t n) {
  const typename L::V zero = L::set1(0.0f);
  for (int32_t i = 0; i < n; i += 8) {
    L::store(dst + i, L::add(L::load(dst + i), L::load(src + i)));
    L::store(src + i, zero);
  }
}

// t[i] = w[i] y[i] + t[1024 + i], the product rounded before the sum.
template <class L>
VEXA_LANES_TARGET inline void riseLanes(float* t, const float* y, const float* w, int32_t n) {
  for (int32_t i = 0; i < n; i += 8)
    L::store(t + i, L::add(L::mul(L::load(w + i), L::load(y + i)), L::load(t + 1024 + i)));
}

template <class L>
VEXA_LANES_TARGET inline void fallLanes(float* t, const float* y, const float* w, int32_t n) {
  for (int32_t i = 0; i < n; i += 8) L::store(t + i, L::mul(L::load(w + i), L::load(y + i)));
}

// Long rise, 448 ones, short fall, 448 zeros.
template <class L>
VEXA_LANES_TARGET inline void windowLongStart(float* t, const float* y, const float* rise,
                                              const float* short_fall) {
  riseLanes<L>(t, y, rise, 1024);
  copyLanes<L>(t + 1024, y + 1024, 448);
  const typename L::V zero = L::set1(0.0f);
  for (int32_t i = 1600; i < 2048; i += 8) L::store(t + i, zero);
  fallLanes<L>(t + 1472, y + 1472, short_fall + 128, 128);
}

// 448 zeros, short rise, 448 ones, long fall.
template <class L>
VEXA_LANES_TARGET inline void windowLongStop(float* t, const float* y, const float* short_rise,
                                             const float* fall) {
  riseLanes<L>(t + 448, y + 448, short_rise, 128);
  for (int32_t i = 0; i < 448; i += 8) {
    L::store(t + i, L::load(t + 1024 + i));
    L::store(t + 576 + i, L::add(L::load(y + 576 + i), L::load(t + 1600 + i)));
  }
  fallLanes<L>(t + 1024, y + 1024, fall + 1024, 1024);
}

// Eight short transforms spaced 128 apart, from 448 on; the first rises
// with the previous frame's shape, the others with the current one.
template <class L>
VEXA_LANES_TARGET inline void windowEightShort(float* t, const float* spectrum, int32_t prev,
                                               int32_t cur) {
  copyLanes<L>(t, t + 1024, 576);
  int32_t shape = prev;
  for (int32_t w = 0; w < 8; ++w) {
    ShortWindowSink<L> sink{t + 448 + 128 * w, shortWindows[shape], shortWindows[cur]};
    imdctShortLanes<L>(spectrum + 128 * w, sink);
    shape = cur;
  }
  addAndClearLanes<L>(t + 576, t + 1600, 448);
}

// ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE or LONG_STOP_SEQUENCE of one
// channel: spectrum (1024 values) is overwritten; shapes 0 sine, 1 KBD.
template <class L>
VEXA_LANES_TARGET inline void filterbankLongLanes(float* time_buffer, float* spectrum,
                                                  int32_t window_sequence, int32_t prev,
                                                  int32_t cur) {
  alignas(32) float scratch[2048];              // the long kernel's work area, then its outputs
  if (window_sequence == ONLY_LONG_SEQUENCE) {  // windowed straight into the time buffer
    LongWindowSink<L> sink{time_buffer, longWindows[prev], longWindows[cur]};
    imdctLongLanes<L>(spectrum, scratch, sink);
    return;
  }
  PlainSink<L, 1024> outputs{scratch};
  imdctLongLanes<L>(spectrum, scratch, outputs);
  if (window_sequence == LONG_START_SEQUENCE)
    windowLongStart<L>(time_buffer, scratch, longWindows[prev], shortWindows[cur]);
  else
    windowLongStop<L>(time_buffer, scratch, shortWindows[prev], longWindows[cur]);
}

// EIGHT_SHORT_SEQUENCE of one channel.
template <class L>
VEXA_LANES_TARGET inline void filterbankShortLanes(float* time_buffer, const float* spectrum,
                                                   int32_t prev, int32_t cur) {
  windowEightShort<L>(time_buffer, spectrum, prev, cur);
}

// The inverse MDCTs alone: out receives N values; in (N/2 values) may be
// overwritten; the long one uses out's first half as its work area first.
template <class L>
VEXA_LANES_TARGET inline void imdctLongOf(float* out, float* in) {
  PlainSink<L, 1024> sink{out};
  imdctLongLanes<L>(in, out, sink);
}

template <class L>
VEXA_LANES_TARGET inline void imdctShortOf(float* out, const float* in) {
  PlainSink<L, 128> sink{out};
  imdctShortLanes<L>(in, sink);
}

}  // namespace
}  // namespace vexa
