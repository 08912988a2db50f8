// Spectral tools and synthesis: stereo tools, noise substitution, TNS, the
// filterbank and the matrix downmix. None of them can fail: they run on
// channel streams the parser completed, whose ranges it guarantees
// (core/invariant.h).
#pragma once

#include <cstdint>

#include "core/core_state.h"
#include "core/kernel_table.h"

namespace vexa {

// Mid/side on the pair in slots ch, ch+1 (ch is the pair's first slot).
void applyMsStereo(DecoderCore* core, int32_t ch);
// Intensity stereo: right bands of codebook 14/15 rebuilt from the left.
void applyIntensityStereo(DecoderCore* core, int32_t ch);

// Fills the noise bands (codebook 13) of slot ch from the noise generator.
void applyNoiseSubstitution(DecoderCore* core, int32_t ch);

// Temporal noise shaping of slot ch, or of the slots ch and ch + 1 of a
// pair when channels is 2 (their filters run side by side).
void applyTns(DecoderCore* core, int32_t ch, int32_t channels = 1);
// Raw TNS codes -> order + 1 direct-form coefficients (lpc[0] = 1).
void decodeTnsCoefficients(int32_t order, int32_t coef_res_bits, int32_t coef_compress,
                           const int32_t* coef, float* lpc);
// All-pole filter over size spectral lines from `lines`, stepping by inc
// (+1 or -1).
void tnsFilter(float* lines, int32_t size, int32_t inc, const float* lpc, int32_t order);

// Inverse MDCT, windowing and overlap-add of one channel stream with the
// instance's kernels (core/kernel_table.h); time_buffer and spectrum are
// its slot's buffers.
void filterbank(const KernelTable& kernels, ChannelStream& cs, float* time_buffer, float* spectrum);
// The filterbank of two channels whose spectra follow each other (spectra,
// then spectra + 1024): both at once where a kernel can, else one after
// the other; the same results either way.
void filterbankPair(const KernelTable& kernels, ChannelStream& first, ChannelStream& second,
                    float* first_time, float* second_time, float* spectra);
// The filterbank of the channels of single-channel elements (count slots,
// each below kMaxChannels), two long ones at once where a kernel can take
// them; the same results as one after the other.
void filterbankSingles(const KernelTable& kernels, ChannelStream* streams,
                       float (*time_buffers)[2 * kFrameLength], float (*spectra)[kFrameLength],
                       const int32_t* slots, int32_t count);

// Folds a 5/6-channel frame to mono or stereo in the time domain and
// records the output slots in mixdown_source. time_buffers is
// time_buffer[0]; slot s starts 2048 s floats after it.
void matrixMixdown(DecoderCore* core, float* time_buffers);

}  // namespace vexa
