// The kernels of one instance: every step that has more than one
// implementation (scalar, SSE2, AVX, AVX2, AVX-512), as function pointers
// filled once by initCore (selectKernels, src/kernels.cpp) from the
// computation path and the processor's flags. Callers call through the table and never ask
// which implementation they got. Every implementation of an entry takes
// the same arguments and gives the same bits as the scalar one.
#pragma once

#include <cstdint>

namespace vexa {

struct TnsJob;  // tools/tns_jobs.h

// The window sequence and shapes of one channel's frame, as
// filterbank_long takes them.
struct WindowChoice {
  int32_t sequence;
  int32_t previous_shape;
  int32_t shape;
};

struct KernelTable {
  // Inverse MDCT (ISO/IEC 14496-3, 4.6.11): `in` holds N/2 coefficients and
  // is overwritten, `out` receives N values; N = 2048 (long) or 256
  // (short). Both 16-byte aligned.
  void (*imdct_long)(float* out, float* in);
  void (*imdct_short)(float* out, float* in);
  // Filterbank of one channel and frame: inverse MDCT of `spectrum`
  // (overwritten), windowing and overlap-add into `time_buffer` (2048
  // floats: the frame's samples, then the overlap saved for the next
  // frame). filterbank_long serves ONLY_LONG, LONG_START and LONG_STOP
  // (window_sequence 0, 1, 3), filterbank_short EIGHT_SHORT; shapes are 0
  // (sine) or 1 (KBD). Buffers 16-byte aligned.
  void (*filterbank_long)(float* time_buffer, float* spectrum, int32_t window_sequence,
                          int32_t previous_shape, int32_t shape);
  void (*filterbank_short)(float* time_buffer, float* spectrum, int32_t previous_shape,
                           int32_t shape);
  // filterbank_long for two channels at once, each with its own long
  // window sequence and shapes, or null where no kernel does that:
  // `spectra` holds the first channel's 1024 coefficients, then the
  // second's (both overwritten); each time buffer as for filterbank_long.
  // The same bits as filterbank_long on each.
  void (*filterbank_long_pair)(float* first_time, float* second_time, float* spectra,
                               WindowChoice first, WindowChoice second);
  // 16-bit PCM of 1024 samples (16-bit scale in, rounded to nearest, ties
  // to even, limited to +-32767; NaN gives 0), little-endian. `in` 16-byte
  // aligned. channel: one channel every `stride` samples from out; pair:
  // two channels into neighbouring places of frames of `stride` samples;
  // mono, stereo and six: whole frames of 1, 2 and 6 channels.
  void (*pcm16_channel)(const float* in, uint8_t* out, int32_t stride);
  void (*pcm16_pair)(const float* first, const float* second, uint8_t* out, int32_t stride);
  void (*pcm16_mono)(const float* in, uint8_t* out);
  void (*pcm16_stereo)(const float* left, const float* right, uint8_t* out);
  void (*pcm16_six)(const float* const* channels, uint8_t* out);
  // 20- and 24-bit PCM (truncated toward zero, three bytes a sample), one
  // channel every `stride` samples.
  void (*pcm20_channel)(const float* in, uint8_t* out, int32_t stride);
  void (*pcm24_channel)(const float* in, uint8_t* out, int32_t stride);
  // Spectral tools over n lines (any n >= 0, no alignment): mid/side
  // (left, right <- left + right, left - right), the intensity copy
  // (out <- scale * in) and noise substitution (n values of the noise
  // generator after `state` times scale, see tools/noise_substitution.cpp;
  // returns the last state).
  void (*mid_side)(float* left, float* right, int32_t n);
  void (*scaled_copy)(float* out, const float* in, int32_t n, float scale);
  uint32_t (*noise_fill)(float* lines, int32_t n, float scale, uint32_t state);
  // The TNS filter runs of a channel stream or pair (tools/tns_jobs.h):
  // count <= kMaxPairJobs runs over disjoint lines.
  void (*tns_jobs)(const TnsJob* jobs, int32_t count);
};

}  // namespace vexa
