#include "bitstream/pce.h"

#include <cstring>

#include "bitstream/bit_reader.h"
#include "bitstream/pce_fields.h"
#include "core/result_codes.h"

namespace vexa {

void initPceRecord(PceRecord* pce) {
  std::memset(pce, 0, sizeof *pce);
  pce->object_type = 1;
  pce->sampling_frequency_index = 3;
  pce->num_front_channel_elements = 1;
  pce->front_element_is_cpe[0] = 1;
  pce->front_element_tag_select[0] = 0;
  pce->matrix_mixdown_idx_present = 1;
  pce->matrix_mixdown_idx = 0;
  pce->pseudo_surround_enable = 0;
}

namespace {

// Reads the fields from the input bit reader. A refused read leaves the
// field as it was: the record is the decoder's working configuration and
// what vexaGetPCE hands out, so it never holds an error value, and every
// field stays within its width (vexaSetPCE and the byte form take it back).
struct StreamReader {
  DecoderCore* core;
  bool lc_only;  // refuse object types other than AAC LC
  int32_t field(int32_t& value, int bits) {
    const int32_t v = readBits(core, bits);
    if (v < 0) return ERR_BUFFER_OVERRUN;
    value = v;
    return 0;
  }
  int32_t byte(uint8_t& value) {
    int32_t v = readBits(core, 8);
    if (v < 0) return ERR_BUFFER_OVERRUN;
    value = uint8_t(v);
    return 0;
  }
  int32_t checkObjectType(int32_t value) { return !lc_only || value == 1 ? 0 : ERR_CONFIG; }
  void align() { byteAlign(core); }
};

bool inWidth(int32_t value, int bits) { return value >= 0 && value < (1 << bits); }

bool entriesInWidth(const int32_t* values, int32_t count, int bits) {
  for (int32_t i = 0; i < count; ++i)
    if (!inWidth(values[i], bits)) return false;
  return true;
}

}  // namespace

int32_t program_config_element(DecoderCore* core) {
  if (core->use_external_pce == 1) {
    // The host's record stands, but the element's bits must still be
    // consumed, or what follows it would be parsed from the middle of it.
    PceRecord ignored{};
    int32_t ignored_channels = 0;
    StreamReader skip{core, false};
    return walkPceFields(ignored, skip, ignored_channels);
  }
  StreamReader io{core, true};
  return walkPceFields(*core->pce, io, core->pce_channels);
}

bool pceRecordIsValid(const PceRecord& p) {
  const int32_t scalars[][2] = {
      {p.element_instance_tag, 4},
      {p.object_type, 2},
      {p.sampling_frequency_index, 4},
      {p.num_front_channel_elements, 4},
      {p.num_side_channel_elements, 4},
      {p.num_back_channel_elements, 4},
      {p.num_lfe_channel_elements, 2},
      {p.num_assoc_data_elements, 3},
      {p.num_valid_cc_elements, 4},
      {p.mono_mixdown_present, 1},
      {p.mono_mixdown_element_number, 4},
      {p.stereo_mixdown_present, 1},
      {p.stereo_mixdown_element_number, 4},
      {p.matrix_mixdown_idx_present, 1},
      {p.matrix_mixdown_idx, 2},
      {p.pseudo_surround_enable, 1},
      {p.comment_field_bytes, 8},
  };
  for (const auto& s : scalars)
    if (!inWidth(s[0], s[1])) return false;
  return entriesInWidth(p.front_element_is_cpe, p.num_front_channel_elements, 1) &&
         entriesInWidth(p.front_element_tag_select, p.num_front_channel_elements, 4) &&
         entriesInWidth(p.side_element_is_cpe, p.num_side_channel_elements, 1) &&
         entriesInWidth(p.side_element_tag_select, p.num_side_channel_elements, 4) &&
         entriesInWidth(p.back_element_is_cpe, p.num_back_channel_elements, 1) &&
         entriesInWidth(p.back_element_tag_select, p.num_back_channel_elements, 4) &&
         entriesInWidth(p.lfe_element_tag_select, p.num_lfe_channel_elements, 4) &&
         entriesInWidth(p.assoc_data_element_tag_select, p.num_assoc_data_elements, 4) &&
         entriesInWidth(p.cc_element_is_ind_sw, p.num_valid_cc_elements, 1) &&
         entriesInWidth(p.valid_cc_element_tag_select, p.num_valid_cc_elements, 4);
}

}  // namespace vexa
