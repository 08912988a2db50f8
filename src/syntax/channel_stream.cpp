// individual_channel_stream and its side information (ISO/IEC 14496-3
// 4.4.2.7): ics_info, window grouping and band offsets, section data,
// scalefactors, pulse and TNS data. Works on the current channel slot,
// channel_streams[frame_channels].
//
// Besides the standard's field widths, the parser makes sure that what it
// hands on stays inside the band tables: max_sfb <= num_swb, every section
// ends at or before max_sfb, pulse_start_sfb <= num_swb and every pulse
// position lies in 0..1023. Spectral decoding, inverse quantisation and the
// tools rely on this.
#include <cstring>

#include "bitstream/bit_reader.h"
#include "core/limits.h"
#include "core/result_codes.h"
#include "syntax/syntax.h"
#include "tables/tables.h"

namespace vexa {

namespace {

// Reads n bits into field (stored before it is tested); false on overrun.
bool readField(DecoderCore* core, int32_t& field, int32_t n) {
  field = readBits(core, n);
  return field >= 0;
}

bool isShort(const ChannelStream& cs) { return cs.window_sequence == EIGHT_SHORT_SEQUENCE; }

// The lookup entry of a scalefactor codeword from the 19 bits that start
// it (the longest codeword's length), one or two table reads.
inline const ScalefactorLookup& scalefactorEntry(uint32_t w) {
  const ScalefactorLookup* e = &scalefactorLookup[w >> 10];
  if (e->length == 0)
    e = &scalefactorLookup[e->value + ((w >> (10 - e->sub_bits)) & ((1u << e->sub_bits) - 1))];
  return *e;
}

// With all 19 bits at hand, decodes the codeword the linear search of
// decodeScalefactorCode would find; false, with nothing read, otherwise.
inline bool lookupScalefactorCode(BitReader& br, int32_t* index) {
  if (!windowHolds(br, 19)) return false;
  const ScalefactorLookup& e = scalefactorEntry(uint32_t(bitWindow64(br) >> (64 - 19)));
  br.bit_position += e.length;
  *index = e.value;
  return true;
}

// The accumulator of a band's book (1..15, not 12): 0 scalefactor, 1 noise
// energy (13), 2 intensity position (14, 15). One byte read per band.
inline int32_t accumulatorOf(int32_t cb) {
  static constexpr uint8_t kOfBook[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2};
  static_assert(NOISE_HCB == 13 && INTENSITY_HCB2 == 14 && INTENSITY_HCB == 15, "book numbers");
  return kOfBook[cb & 15];
}

}  // namespace

int32_t individual_channel_stream(DecoderCore* core, int32_t common_window) {
  if (core->frame_channels >= kMaxChannels) return ERR_OUT_OF_RANGE;
  core->current_stream = core->channel_streams + core->frame_channels;
  ChannelStream& cs = *core->current_stream;

  if (!readField(core, cs.global_gain, 8)) return ERR_BUFFER_OVERRUN;
  int32_t r = 0;
  // With a common window, channel_pair_element has parsed ics_info already
  // and copied it into this record.
  if (common_window == 0 && (r = ics_info(core)) < 0) return r;
  if ((r = section_data(core)) < 0) return r;
  if ((r = scale_factor_data(core)) < 0) return r;

  if (!readField(core, cs.pulse_data_present, 1)) return ERR_BUFFER_OVERRUN;
  if (cs.pulse_data_present == 1 && (r = pulse_data(core)) < 0) return r;
  if (!readField(core, cs.tns_data_present, 1)) return ERR_BUFFER_OVERRUN;
  if (cs.tns_data_present == 1 && (r = tns_data(core)) < 0) return r;
  if (!readField(core, cs.gain_control_data_present, 1)) return ERR_BUFFER_OVERRUN;
  if (cs.gain_control_data_present == 1) return ERR_UNSUPPORTED;  // SSR only

  // spectral_data goes on past codewords that the input cannot supply; a
  // stream that ran out of bits there is truncated and fails here, so that
  // the bits left before the end are never parsed as further elements.
  if (cs.pulse_data_present == 0) {
    // The spectrum of a stream that then fails is never used.
    if ((r = decodeSpectrum(core)) < 0) return r;
    if (core->bit_reader.overrun) return ERR_BUFFER_OVERRUN;
  } else {
    if ((r = spectral_data(core)) < 0) return r;
    if (core->bit_reader.overrun) return ERR_BUFFER_OVERRUN;
    if ((r = inverseQuantize(core)) < 0) return r;
  }

  core->frame_channels += 1;
  core->current_stream = core->channel_streams + core->frame_channels;
  return 0;
}

int32_t ics_info(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  BitReader& br = core->bit_reader;
  if (windowHolds(br, 15)) {
    // All fields (11 or 15 bits) from one window: every read succeeds.
    const uint32_t w = bitWindow(br);
    cs.ics_reserved_bit = int32_t(w >> 31);
    cs.window_sequence = int32_t(w >> 29) & 3;
    cs.window_shape = int32_t(w >> 28) & 1;
    if (isShort(cs)) {
      cs.max_sfb = int32_t(w >> 24) & 15;
      cs.scale_factor_grouping = int32_t(w >> 17) & 127;
      br.bit_position += 15;
    } else {
      cs.max_sfb = int32_t(w >> 22) & 63;
      if (cs.max_sfb > kMaxSwb) {
        br.bit_position += 10;
        return ERR_OUT_OF_RANGE;
      }
      cs.predictor_data_present = int32_t(w >> 21) & 1;
      br.bit_position += 11;
      if (cs.predictor_data_present == 1) return ERR_UNSUPPORTED;  // Main profile only
    }
  } else if (!readField(core, cs.ics_reserved_bit, 1) || !readField(core, cs.window_sequence, 2) ||
             !readField(core, cs.window_shape, 1)) {
    return ERR_BUFFER_OVERRUN;
  } else if (isShort(cs)) {
    if (!readField(core, cs.max_sfb, 4) || !readField(core, cs.scale_factor_grouping, 7))
      return ERR_BUFFER_OVERRUN;
  } else {
    if (!readField(core, cs.max_sfb, 6)) return ERR_BUFFER_OVERRUN;
    if (cs.max_sfb > kMaxSwb) return ERR_OUT_OF_RANGE;
    if (!readField(core, cs.predictor_data_present, 1)) return ERR_BUFFER_OVERRUN;
    if (cs.predictor_data_present == 1) return ERR_UNSUPPORTED;  // Main profile only
  }
  const int32_t r = setupWindowGrouping(core);
  if (r < 0) return r;
  // Bands above num_swb have no offsets at this sampling rate.
  if (cs.max_sfb > cs.num_swb) return ERR_OUT_OF_RANGE;
  return 0;
}

int32_t setupWindowGrouping(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  const int32_t index = core->pce->sampling_frequency_index;
  if (index < 0 || index >= 12) return ERR_INVALID_VALUE;

  if (!isShort(cs)) {
    cs.num_windows = 1;
    cs.num_window_groups = 1;
    cs.window_group_length[0] = 1;
    const int32_t num_swb = numSwbLong[index];
    cs.num_swb = num_swb;
    const int16_t* const offsets = swbOffsetLong[index];
    // In blocks of 4 (which the compiler vectorises), then the rest.
    int32_t i = 0;
    for (; i + 4 <= num_swb + 1; i += 4) {
      for (int32_t j = 0; j < 4; ++j) cs.swb_offset[i + j] = offsets[i + j];
      for (int32_t j = 0; j < 4; ++j) cs.sect_sfb_offset[0][i + j] = offsets[i + j];
    }
    for (; i <= num_swb; ++i) cs.sect_sfb_offset[0][i] = cs.swb_offset[i] = offsets[i];
    return 0;
  }

  cs.num_windows = 8;
  const int32_t num_swb = numSwbShort[index];
  cs.num_swb = num_swb;
  const int16_t* const offsets = swbOffsetShort[index];
  for (int32_t i = 0; i <= num_swb; ++i) cs.swb_offset[i] = offsets[i];

  // Bit 6 - i of scale_factor_grouping set: window i + 1 joins the group of
  // window i; clear: it starts a new group (of length 1). Without a branch:
  // last is the group of window i + 1.
  int32_t last = 0;
  cs.window_group_length[0] = 1;
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t starts = 1 - ((cs.scale_factor_grouping >> (6 - i)) & 1);
    last += starts;
    cs.window_group_length[last] = (cs.window_group_length[last] & (starts - 1)) + 1;
  }
  cs.num_window_groups = last + 1;

  // Grouped order: inside a group, band i of all its windows forms one
  // block of (band width x group length) lines.
  // The sum of the widths of the bands below i is swb_offset[i] -
  // swb_offset[0].
  const int32_t first = cs.swb_offset[0];
  for (int32_t g = 0; g <= last; ++g) {
    const int32_t length = cs.window_group_length[g];
    int32_t b = 0;
    for (; b + 4 <= num_swb + 1; b += 4)
      for (int32_t j = 0; j < 4; ++j)
        cs.sect_sfb_offset[g][b + j] = (cs.swb_offset[b + j] - first) * length;
    for (; b <= num_swb; ++b) cs.sect_sfb_offset[g][b] = (cs.swb_offset[b] - first) * length;
  }
  return 0;
}

int32_t section_data(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  BitReader& br = core->bit_reader;
  const int32_t sect_bits = isShort(cs) ? 3 : 5;
  const int32_t sect_esc_val = (1 << sect_bits) - 1;
  const int32_t max_sfb = cs.max_sfb;
  const int32_t groups = cs.num_window_groups;
  // A section's sect_cb and its first two length fields come from one
  // 64-bit window while those 14 bits lie within the caller's bytes (every
  // read there succeeds); further length fields, and everything near the
  // end of the input, read through br.
  const int32_t last_fast = lastWindowPosition(br, 14);
  const uint8_t* const base = br.byte_base;
  int32_t pos = br.bit_position;

  for (int32_t g = 0; g < groups; ++g) {
    // The group's sfb_cb row is built here in blocks of 16 bands (a block
    // may run past the section into bands the next section then writes)
    // and copied out up to the bands covered, also when parsing fails.
    int32_t row[kMaxSections + 16];
    int32_t k = 0;
    int32_t band = 0;
    int32_t r = 0;
    while (band < max_sfb) {
      if (k >= kMaxSections) {  // no room for another section
        r = ERR_OUT_OF_RANGE;
        break;
      }
      int32_t cb = 0;
      int32_t sect_len = 0;
      bool more = true;  // length fields still to read
      if (pos <= last_fast) {
        const uint64_t w = bitWindow64At(base, pos);
        cb = int32_t(w >> 60);
        cs.sect_cb[g][k] = cb;
        pos += 4;
        if (cb == RESERVED_HCB) {
          r = ERR_INVALID_VALUE;
          break;
        }
        // The first two length fields without a branch: the second counts
        // only behind an escape value. Only a second escape goes on below.
        const int32_t first = int32_t(w >> (60 - sect_bits)) & sect_esc_val;
        const int32_t second = int32_t(w >> (60 - 2 * sect_bits)) & sect_esc_val;
        const int32_t escaped = -int32_t(first == sect_esc_val);
        sect_len = first + (second & escaped);
        pos += sect_bits + (sect_bits & escaped);
        more = (first & second) == sect_esc_val;
      } else {
        br.bit_position = pos;
        const bool read = readField(core, cs.sect_cb[g][k], 4);
        pos = br.bit_position;
        if (!read) {
          r = ERR_BUFFER_OVERRUN;
          break;
        }
        cb = cs.sect_cb[g][k];
        if (cb == RESERVED_HCB) {
          r = ERR_INVALID_VALUE;
          break;
        }
      }
      if (more) {
        br.bit_position = pos;
        int32_t incr = 0;
        do {
          incr = readBits(core, sect_bits);
          if (incr < 0) break;
          sect_len += incr;  // bounded by the input: at most 31 per 5 bits read
        } while (incr == sect_esc_val);
        pos = br.bit_position;
        if (incr < 0) {
          r = ERR_BUFFER_OVERRUN;
          break;
        }
      }

      const int32_t end = band + sect_len;
      cs.sect_start[g][k] = band;
      cs.sect_end[g][k] = end;
      if (end > max_sfb) {
        r = ERR_OUT_OF_RANGE;
        break;
      }
      // band < max_sfb: the first block lies in the row.
      for (int32_t i = 0; i < 16; ++i) row[band + i] = cb;
      for (int32_t b = band + 16; b < end; b += 16)
        for (int32_t i = 0; i < 16; ++i) row[b + i] = cb;
      band = end;
      ++k;  // a section of length 0 takes a slot and covers no band
    }
    std::memcpy(cs.sfb_cb[g], row, sizeof(int32_t) * size_t(band));
    if (r < 0) {
      br.bit_position = pos;
      return r;
    }
    cs.num_sec[g] = k;
  }
  br.bit_position = pos;
  return 0;
}

int32_t scale_factor_data(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  BitReader& br = core->bit_reader;
  // The three accumulators run across all groups of the channel stream:
  // scalefactors, noise energies and intensity positions, picked by the
  // band's book without a branch (see accumulatorOf).
  int32_t accumulator[3] = {cs.global_gain, cs.global_gain - 90, 0};
  // The book whose next band carries a 9-bit value instead of a codeword:
  // the noise book up to the first noise band, none after it.
  int32_t pcm_cb = NOISE_HCB;
  // Codewords come from a 64-bit window kept in a register while it holds
  // the 19 bits of the longest codeword and they lie within the caller's
  // bytes (see lookupScalefactorCode); everything else reads through br.
  const int32_t last_fast = lastWindowPosition(br, 19);
  const uint8_t* const base = br.byte_base;
  const int32_t groups = cs.num_window_groups;
  const int32_t max_sfb = cs.max_sfb;
  int32_t pos = br.bit_position;
  uint64_t w = 0;
  int32_t valid = 0;

  for (int32_t g = 0; g < groups; ++g) {
    const int32_t* const band_cb = cs.sfb_cb[g];
    int32_t* const sf = cs.sf[g];
    for (int32_t sfb = 0; sfb < max_sfb; ++sfb) {
      const int32_t cb = band_cb[sfb];
      if (cb == ZERO_HCB) {
        sf[sfb] = 0;
        continue;
      }
      int32_t delta = 0;
      if (pos <= last_fast && cb != pcm_cb) {
        if (valid < 19) {
          w = bitWindow64At(base, pos);
          valid = 64 - (pos & 7);
        }
        const ScalefactorLookup& e = scalefactorEntry(uint32_t(w >> (64 - 19)));
        delta = int32_t(e.value) - 60;
        pos += e.length;
        w <<= e.length;
        valid -= e.length;
      } else {
        br.bit_position = pos;
        if (cb == pcm_cb) {
          pcm_cb = -1;
          const int32_t code = readBits(core, 9);
          if (code < 0) return ERR_BUFFER_OVERRUN;
          delta = code - 256;
        } else {
          const int32_t code = decodeScalefactorCode(core);
          if (code < 0) return code;
          delta = code - 60;
        }
        pos = br.bit_position;
        valid = 0;
      }
      const int32_t k = accumulatorOf(cb);
      accumulator[k] += delta;
      sf[sfb] = accumulator[k];
    }
  }
  br.bit_position = pos;
  return 0;
}

int32_t decodeScalefactorCode(DecoderCore* core) {
  int32_t index = 0;
  if (lookupScalefactorCode(core->bit_reader, &index)) return index;
  // Near the end of the input: a linear search in order of code length,
  // each entry only needing the bits by which it is longer than the ones
  // before it, so that a codeword cut short fails where its bits run out.
  const int32_t first = readBit(core);
  if (first < 0) return ERR_BUFFER_OVERRUN;
  uint32_t code = uint32_t(first);
  int32_t code_length = 1;
  if (code == scalefactorCodeTable[0].codeword) return scalefactorCodeTable[0].index;

  for (int32_t e = 1; e < 121; ++e) {
    const ScalefactorCode& entry = scalefactorCodeTable[e];
    const int32_t more = entry.length - code_length;
    if (more > 0) {
      const int32_t bits = readBits(core, more);
      if (bits < 0) return ERR_BUFFER_OVERRUN;
      code = (code << more) | uint32_t(bits);
      code_length = entry.length;
    }
    if (code == entry.codeword) return entry.index;
  }
  return ERR_OUT_OF_RANGE;
}

int32_t pulse_data(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  if (!readField(core, cs.number_pulse, 2) || !readField(core, cs.pulse_start_sfb, 6))
    return ERR_BUFFER_OVERRUN;
  if (cs.pulse_start_sfb > kMaxSwb || cs.pulse_start_sfb > cs.num_swb) return ERR_OUT_OF_RANGE;
  for (int32_t i = 0; i <= cs.number_pulse; ++i)
    if (!readField(core, cs.pulse_offset[i], 5) || !readField(core, cs.pulse_amp[i], 4))
      return ERR_BUFFER_OVERRUN;

  // The pulses land at swb_offset[pulse_start_sfb] plus the running sum of
  // the offsets; each must hit one of the 1024 quantised values.
  int32_t k = cs.swb_offset[cs.pulse_start_sfb];
  for (int32_t i = 0; i <= cs.number_pulse; ++i) {
    k += cs.pulse_offset[i];
    if (k < 0 || k >= kFrameLength) return ERR_OUT_OF_RANGE;
  }
  return 0;
}

int32_t tns_data(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  const bool short_window = isShort(cs);
  const int32_t n_filt_bits = short_window ? 1 : 2;
  const int32_t length_bits = short_window ? 4 : 6;
  const int32_t order_bits = short_window ? 3 : 5;

  BitReader& br = core->bit_reader;
  for (int32_t w = 0; w < cs.num_windows; ++w) {
    // A short window's fields take at most 39 bits (n_filt, coef_res, one
    // filter of order 7 with 4-bit codes). Where all of them lie in the
    // 64-bit window, and every read the loop below would make there
    // succeeds, they are taken from it.
    if (short_window && br.bit_position <= kBitReadLimit - 39 && windowHolds(br, 39)) {
      const uint64_t bits = bitWindow64(br);
      int32_t used = 0;
      const auto take = [bits, &used](int32_t n) {
        const int32_t v = int32_t((bits << used) >> (64 - n));
        used += n;
        return v;
      };
      cs.n_filt[w] = take(1);
      if (cs.n_filt[w] != 0) {
        cs.coef_res[w] = take(1);
        cs.length[w][0] = take(4);
        cs.order[w][0] = take(3);
        if (cs.order[w][0] != 0) {
          cs.direction[w][0] = take(1);
          cs.coef_compress[w][0] = take(1);
          const int32_t coef_bits = cs.coef_res[w] + 3 - cs.coef_compress[w][0];
          for (int32_t i = 0; i < cs.order[w][0]; ++i) cs.coef[w][0][i] = take(coef_bits);
        }
      }
      br.bit_position += used;
      continue;
    }
    if (!readField(core, cs.n_filt[w], n_filt_bits)) return ERR_BUFFER_OVERRUN;
    if (cs.n_filt[w] != 0 && !readField(core, cs.coef_res[w], 1)) return ERR_BUFFER_OVERRUN;
    for (int32_t f = 0; f < cs.n_filt[w]; ++f) {
      if (!readField(core, cs.length[w][f], length_bits) ||
          !readField(core, cs.order[w][f], order_bits))
        return ERR_BUFFER_OVERRUN;
      if (cs.order[w][f] == 0) continue;
      if (!readField(core, cs.direction[w][f], 1) || !readField(core, cs.coef_compress[w][f], 1))
        return ERR_BUFFER_OVERRUN;
      const int32_t coef_bits = cs.coef_res[w] + 3 - cs.coef_compress[w][f];
      for (int32_t i = 0; i < cs.order[w][f]; ++i)
        if (!readField(core, cs.coef[w][f][i], coef_bits)) return ERR_BUFFER_OVERRUN;
    }
  }
  return 0;
}

}  // namespace vexa
