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
  if (!readField(core, cs.ics_reserved_bit, 1) || !readField(core, cs.window_sequence, 2) ||
      !readField(core, cs.window_shape, 1))
    return ERR_BUFFER_OVERRUN;
  if (isShort(cs)) {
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
    cs.num_swb = numSwbLong[index];
    for (int32_t i = 0; i <= cs.num_swb; ++i)
      cs.sect_sfb_offset[0][i] = cs.swb_offset[i] = swbOffsetLong[index][i];
    return 0;
  }

  cs.num_windows = 8;
  cs.num_window_groups = 1;
  cs.window_group_length[0] = 1;
  cs.num_swb = numSwbShort[index];
  for (int32_t i = 0; i <= cs.num_swb; ++i) cs.swb_offset[i] = swbOffsetShort[index][i];

  // Bit 6 - i of scale_factor_grouping set: window i + 1 joins the group of
  // window i; clear: it starts a new group.
  for (int32_t i = 0; i < 7; ++i) {
    if ((cs.scale_factor_grouping >> (6 - i)) & 1) {
      cs.window_group_length[cs.num_window_groups - 1] += 1;
    } else {
      cs.window_group_length[cs.num_window_groups] = 1;
      cs.num_window_groups += 1;
    }
  }

  // Grouped order: inside a group, band i of all its windows forms one
  // block of (band width x group length) lines.
  // The sum of the widths of the bands below i is swb_offset[i] -
  // swb_offset[0].
  const int32_t num_swb = cs.num_swb;
  for (int32_t g = 0; g < cs.num_window_groups; ++g) {
    const int32_t length = cs.window_group_length[g];
    for (int32_t i = 0; i <= num_swb; ++i)
      cs.sect_sfb_offset[g][i] = (cs.swb_offset[i] - cs.swb_offset[0]) * length;
  }
  return 0;
}

int32_t section_data(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  const int32_t sect_bits = isShort(cs) ? 3 : 5;
  const int32_t sect_esc_val = (1 << sect_bits) - 1;

  for (int32_t g = 0; g < cs.num_window_groups; ++g) {
    int32_t k = 0;
    int32_t band = 0;
    while (band < cs.max_sfb) {
      if (k >= kMaxSections) return ERR_OUT_OF_RANGE;  // no room for another section
      if (!readField(core, cs.sect_cb[g][k], 4)) return ERR_BUFFER_OVERRUN;
      if (cs.sect_cb[g][k] == RESERVED_HCB) return ERR_INVALID_VALUE;

      int32_t sect_len = 0;
      for (;;) {
        const int32_t incr = readBits(core, sect_bits);
        if (incr < 0) return ERR_BUFFER_OVERRUN;
        sect_len += incr;  // bounded by the input: at most 31 per 5 bits read
        if (incr != sect_esc_val) break;
      }

      cs.sect_start[g][k] = band;
      cs.sect_end[g][k] = band + sect_len;
      if (cs.sect_end[g][k] > cs.max_sfb) return ERR_OUT_OF_RANGE;
      for (int32_t b = band; b < cs.sect_end[g][k]; ++b) cs.sfb_cb[g][b] = cs.sect_cb[g][k];
      band = cs.sect_end[g][k];
      ++k;  // a section of length 0 takes a slot and covers no band
    }
    cs.num_sec[g] = k;
  }
  return 0;
}

int32_t scale_factor_data(DecoderCore* core) {
  ChannelStream& cs = *core->current_stream;
  BitReader& br = core->bit_reader;
  // The three accumulators run across all groups of the channel stream.
  int32_t scale_factor = cs.global_gain;
  int32_t noise_energy = cs.global_gain - 90;
  int32_t is_position = 0;
  bool noise_pcm_flag = true;  // the first noise band carries a 9-bit value
  // Codewords come from a 64-bit window kept in a register while it holds
  // the 19 bits of the longest codeword and they lie within the caller's
  // bytes (see lookupScalefactorCode); everything else reads through br.
  const int32_t last_fast = lastWindowPosition(br, 19);
  int32_t pos = br.bit_position;
  uint64_t w = 0;
  int32_t valid = 0;

  for (int32_t g = 0; g < cs.num_window_groups; ++g) {
    for (int32_t sfb = 0; sfb < cs.max_sfb; ++sfb) {
      const int32_t cb = cs.sfb_cb[g][sfb];
      if (cb == ZERO_HCB) {
        cs.sf[g][sfb] = 0;
        continue;
      }
      int32_t code = 0;
      if (cb == NOISE_HCB && noise_pcm_flag) {
        noise_pcm_flag = false;
        br.bit_position = pos;
        code = readBits(core, 9);
        if (code < 0) return ERR_BUFFER_OVERRUN;
        pos = br.bit_position;
        valid = 0;
        noise_energy += code - 256;
        cs.sf[g][sfb] = noise_energy;
        continue;
      }
      if (pos <= last_fast) {
        if (valid < 19) {
          w = bitWindow64At(br.byte_base, pos);
          valid = 64 - (pos & 7);
        }
        const ScalefactorLookup& e = scalefactorEntry(uint32_t(w >> (64 - 19)));
        code = e.value;
        pos += e.length;
        w <<= e.length;
        valid -= e.length;
      } else {
        br.bit_position = pos;
        code = decodeScalefactorCode(core);
        if (code < 0) return code;
        pos = br.bit_position;
        valid = 0;
      }
      const int32_t delta = code - 60;
      if (cb == INTENSITY_HCB || cb == INTENSITY_HCB2) {
        is_position += delta;
        cs.sf[g][sfb] = is_position;
      } else if (cb == NOISE_HCB) {
        noise_energy += delta;
        cs.sf[g][sfb] = noise_energy;
      } else {
        scale_factor += delta;
        cs.sf[g][sfb] = scale_factor;
      }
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
