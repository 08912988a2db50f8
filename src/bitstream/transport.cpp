// ADIF and ADTS transport headers (ISO/IEC 13818-7 / 14496-3 adif_header,
// adts_frame) and what they change in the decoder's configuration.
#include "bitstream/transport.h"

#include "core/result_codes.h"
#include "bitstream/bit_reader.h"
#include "bitstream/pce.h"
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
      !readField(core, h.aac_frame_length, 13) ||
      !readField(core, h.adts_buffer_fullness, 11) ||
      !readField(core, h.number_of_raw_data_blocks_in_frame, 2))
    return ERR_BUFFER_OVERRUN;
  // adts_error_check: stored, never verified.
  if (h.protection_absent == 0 && !readField(core, h.crc_check, 16)) return ERR_BUFFER_OVERRUN;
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

int32_t readFrameHeaders(DecoderCore* core) {
  // The decode calls read an ADIF header at most once per initialisation.
  if (core->adif_flag != 0 && core->adif_header_seen == 0 && peekBits(core, 32) == kAdifId) {
    core->adif_header_seen = 1;
    if (adif_header(core) < 0) return ERR_CONFIG;
  }
  if (core->adts_flag != 0) {
    const int32_t sync = peekBits(core, 12);
    if (sync < 0) return ERR_BUFFER_OVERRUN;
    // Without the syncword the frame is a bare raw data block; there is no
    // search for a later syncword.
    if (sync == kSyncword && adts_header(core) < 0) return ERR_HEADER;
  }
  return 0;
}

}  // namespace vexa
