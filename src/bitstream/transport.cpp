// ADIF and ADTS transport headers (ISO/IEC 13818-7 / 14496-3 adif_header,
// adts_frame) and what they change in the decoder's configuration.
#include "bitstream/transport.h"

#include <cstring>

#include "bitstream/bit_reader.h"
#include "bitstream/pce.h"
#include "core/result_codes.h"
#include "tables/tables.h"

namespace vexa {

namespace {

constexpr int32_t kAdifId = 0x41444946;  // "ADIF"
constexpr int32_t kSyncword = 0xFFF;
constexpr int32_t kProfileLowComplexity = 1;

// Reads n bits into field; false on a refused read (the error value is
// stored all the same, as every field is stored before it is tested).
bool readField(DecoderCore* core, int32_t& field, int32_t n) {
  field = readBits(core, n);
  return field >= 0;
}

// count bytes into bytes[0..count-1] and a terminating zero.
bool readIdBytes(DecoderCore* core, uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t v = readBits(core, 8);
    if (v < 0) return false;
    bytes[i] = uint8_t(v);
  }
  bytes[count] = 0;
  return true;
}

bool isValidSamplingIndex(int32_t index) { return index >= 0 && index < 12; }

}  // namespace

int32_t adif_header(DecoderCore* core) {
  AdifHeader& h = core->adif;
  if (!readIdBytes(core, h.adif_id, 4)) return ERR_BUFFER_OVERRUN;
  if (!readField(core, h.copyright_id_present, 1)) return ERR_BUFFER_OVERRUN;
  if (h.copyright_id_present == 1 && !readIdBytes(core, h.copyright_id, 9))
    return ERR_BUFFER_OVERRUN;
  if (!readField(core, h.original_copy, 1) || !readField(core, h.home, 1) ||
      !readField(core, h.bitstream_type, 1) || !readField(core, h.bitrate, 23) ||
      !readField(core, h.num_program_config_elements, 4))
    return ERR_BUFFER_OVERRUN;

  // num_program_config_elements + 1 elements; the last one parsed is in force.
  for (int32_t i = 0; i <= h.num_program_config_elements; ++i) {
    if (h.bitstream_type == 0 && !readField(core, h.adif_buffer_fullness[i], 20))
      return ERR_BUFFER_OVERRUN;
    if (program_config_element(core) < 0) return ERR_CONFIG;
  }
  byteAlign(core);
  return 0;
}

int32_t adts_header(DecoderCore* core) {
  AdtsHeader& h = core->adts;
  // adts_fixed_header
  if (!readField(core, h.syncword, 12) || !readField(core, h.ID, 1) ||
      !readField(core, h.layer, 2) || !readField(core, h.protection_absent, 1) ||
      !readField(core, h.profile, 2))
    return ERR_BUFFER_OVERRUN;
  if (h.profile != kProfileLowComplexity) return ERR_HEADER;
  if (!readField(core, h.sampling_frequency_index, 4) || !readField(core, h.private_bit, 1) ||
      !readField(core, h.channel_configuration, 3) || !readField(core, h.original_copy, 1) ||
      !readField(core, h.home, 1))
    return ERR_BUFFER_OVERRUN;
  // adts_variable_header
  if (!readField(core, h.copyright_identification_bit, 1) ||
      !readField(core, h.copyright_identification_start, 1) ||
      !readField(core, h.aac_frame_length, 13) || !readField(core, h.adts_buffer_fullness, 11) ||
      !readField(core, h.number_of_raw_data_blocks_in_frame, 2))
    return ERR_BUFFER_OVERRUN;
  // adts_error_check, or adts_header_error_check before several blocks:
  // stored, never verified.
  if (h.protection_absent == 0) {
    h.raw_data_block_position[0] = 0;
    for (int32_t i = 1; i <= h.number_of_raw_data_blocks_in_frame; ++i)
      if (!readField(core, h.raw_data_block_position[i], 16)) return ERR_BUFFER_OVERRUN;
    if (!readField(core, h.crc_check, 16)) return ERR_BUFFER_OVERRUN;
  }
  byteAlign(core);
  return 0;
}

int32_t detectStreamFormat(DecoderCore* core, int32_t* channels, int32_t* sample_rate,
                           int32_t* adif_flag, int32_t* adts_flag) {
  if (*adif_flag != 0 && peekBits(core, 32) == kAdifId) {
    if (adif_header(core) < 0) return ERR_CONFIG;
    // The header's last PCE sets the working index; an index without a
    // rate (12..15) leaves no usable configuration.
    const int32_t index = core->pce->sampling_frequency_index;
    if (!isValidSamplingIndex(index)) return ERR_CONFIG;
    *sample_rate = rateTable[index].rate;
    // With an external PCE the header's elements are not parsed and give no
    // channel count: the caller's count stands (0 is left to the probe).
    // The count of whatever PCE this instance met before must not decide.
    if (core->use_external_pce == 0) *channels = core->pce_channels;
    *adif_flag = 1;
    *adts_flag = 0;
  }

  if (*adts_flag != 0 && peekBits(core, 12) == kSyncword) {
    if (adts_header(core) < 0) return ERR_HEADER;
    const int32_t index = core->adts.sampling_frequency_index;
    if (!isValidSamplingIndex(index)) return ERR_HEADER;
    core->pce->sampling_frequency_index = index;
    *sample_rate = rateTable[index].rate;
    *adif_flag = 0;
    *adts_flag = 1;
    // channel_configuration 7 is the 7.1 layout; 0 leaves the count to a PCE
    // or to the channel-count probe.
    const int32_t configuration = core->adts.channel_configuration;
    if (configuration >= 1 && configuration <= 6) *channels = configuration;
    if (configuration == 7) *channels = 8;
  }

  if (*adif_flag == -1 && *adts_flag == -1) *adif_flag = *adts_flag = 0;
  return 0;
}

namespace {

// The decode calls read an ADIF header at most once per initialisation.
bool adifHeaderAhead(DecoderCore* core) {
  return core->adif_flag != 0 && core->adif_header_seen == 0 && peekBits(core, 32) == kAdifId;
}

int32_t frameLengthField(const uint8_t* b) {
  return ((b[3] & 3) << 11) | (b[4] << 3) | (b[5] >> 5);
}

}  // namespace

int32_t planAdtsCall(DecoderCore* core) {
  AdtsFraming& f = core->adts_framing;
  f.in_frame = 0;
  const uint8_t* in = core->input_copy;
  const int32_t n = core->input_length;
  if (n == 0) return 0;
  if (f.pending) {
    // The rest of a frame of several blocks: all of it, from the next block on.
    if (n < f.frame_length - f.next_start) return ERR_BUFFER_OVERRUN;
    f.in_frame = 1;
    f.block = f.next_block;
    f.call_start = f.next_start;
    return 0;
  }
  // Bytes that may be the start of a header still to be read ask for more
  // before they are taken for anything else.
  if (core->adif_flag != 0 && core->adif_header_seen == 0 && n < 4 &&
      std::memcmp(in, "ADIF", size_t(n)) == 0)
    return ERR_BUFFER_OVERRUN;
  if (core->adts_flag == 0 || adifHeaderAhead(core)) return 0;
  if (n == 1 && in[0] == 0xFF) return ERR_BUFFER_OVERRUN;
  const bool sync = n >= 2 && in[0] == 0xFF && (in[1] & 0xF0) == 0xF0;
  if (!sync) {
    // Flag -1 (not known whether every frame has a header): a bare raw data
    // block. Flag 1: damage.
    return core->adts_flag == 1 ? ERR_HEADER : 0;
  }
  // The whole frame must be there before anything of it is parsed.
  if (n < 7) return ERR_BUFFER_OVERRUN;
  const int32_t protection_absent = in[1] & 1;
  const int32_t extra_blocks = in[6] & 3;
  const int32_t header_bytes = 7 + (protection_absent ? 0 : 2 * extra_blocks + 2);
  if (n < header_bytes) return ERR_BUFFER_OVERRUN;
  const int32_t frame_length = frameLengthField(in);
  // Each raw data block takes at least one byte.
  if (frame_length < header_bytes + extra_blocks + 1) return ERR_HEADER;
  if (n < frame_length) return ERR_BUFFER_OVERRUN;
  f.in_frame = 1;
  f.block = 0;
  f.call_start = 0;
  return 0;
}

int32_t readFrameHeaders(DecoderCore* core) {
  if (adifHeaderAhead(core)) {
    core->adif_header_seen = 1;
    if (adif_header(core) < 0) return ERR_CONFIG;
    // The header's last PCE sets the working index; one without a rate
    // (12..15) would fail every later frame.
    if (!isValidSamplingIndex(core->pce->sampling_frequency_index)) return ERR_CONFIG;
    return 0;
  }
  AdtsFraming& f = core->adts_framing;
  if (f.in_frame == 0 || f.block > 0) return 0;

  if (adts_header(core) < 0) return ERR_HEADER;
  const AdtsHeader& h = core->adts;
  f.frame_length = h.aac_frame_length;
  f.blocks = h.number_of_raw_data_blocks_in_frame + 1;
  f.protected_frame = h.protection_absent == 0;
  f.header_bytes = core->bit_reader.bit_position / 8;
  if (f.protected_frame && f.blocks > 1) {
    // Each block is followed by its CRC word; a block takes at least one
    // byte, and the last one ends inside the frame.
    for (int32_t i = 0; i < f.blocks; ++i) {
      f.block_start[i] = f.header_bytes + h.raw_data_block_position[i];
      if (i > 0 && f.block_start[i] < f.block_start[i - 1] + 3) return ERR_HEADER;
    }
    if (f.block_start[f.blocks - 1] + 3 > f.frame_length) return ERR_HEADER;
  }
  return 0;
}

int32_t adtsBlockEnd(const DecoderCore* core) {
  const AdtsFraming& f = core->adts_framing;
  if (!f.protected_frame || f.blocks == 1) return f.frame_length;
  return (f.block + 1 < f.blocks ? f.block_start[f.block + 1] : f.frame_length) - 2;
}

void finishAdtsBlock(DecoderCore* core) {
  AdtsFraming& f = core->adts_framing;
  BitReader& br = core->bit_reader;
  const int32_t block_end = adtsBlockEnd(core);
  if (f.protected_frame && f.blocks > 1) {
    // adts_raw_data_block_error_check: stored, never verified.
    br.bit_position = (block_end - f.call_start) * 8;
    br.bit_end = br.bit_position + 16;
    br.bit_limit = copiedBitLimit(br);
    core->adts.raw_data_block_crc[f.block] = readBits(core, 16);
  }
  int32_t next_start = f.frame_length;
  if (f.block + 1 < f.blocks)
    next_start =
        f.protected_frame ? f.block_start[f.block + 1] : f.call_start + br.bit_position / 8;
  // A frame whose blocks fill it before its block count ends there.
  f.pending = next_start < f.frame_length;
  f.next_block = f.block + 1;
  f.next_start = f.pending ? next_start : f.frame_length;
  f.consumed = f.next_start - f.call_start;
}

}  // namespace vexa
