// The field walk of program_config_element (ISO/IEC 14496-3 4.4.1.1),
// shared by the stream parser, the byte-form parser and the byte-form
// writer so that all three keep one field order, width and condition.
//
// Io provides:
//   int32_t field(int32_t& value, int bits)  read into or write from value;
//                                            0 or a negative result
//   int32_t byte(uint8_t& value)             an 8-bit comment byte
//   int32_t checkObjectType(int32_t value)   0, or a negative result
//   void align()                             byte alignment
#pragma once

#include <cstdint>

#include "vexa/vexa.h"

namespace vexa {

template <class Io>
int32_t walkPceFields(PceRecord& p, Io& io, int32_t& channels) {
#define VEXA_PCE_FIELD(f, bits)         \
  do {                                  \
    int32_t r_ = io.field((f), (bits)); \
    if (r_ < 0) return r_;              \
  } while (0)

  channels = 0;
  VEXA_PCE_FIELD(p.element_instance_tag, 4);
  VEXA_PCE_FIELD(p.object_type, 2);
  if (int32_t r = io.checkObjectType(p.object_type); r < 0) return r;
  VEXA_PCE_FIELD(p.sampling_frequency_index, 4);
  VEXA_PCE_FIELD(p.num_front_channel_elements, 4);
  VEXA_PCE_FIELD(p.num_side_channel_elements, 4);
  VEXA_PCE_FIELD(p.num_back_channel_elements, 4);
  VEXA_PCE_FIELD(p.num_lfe_channel_elements, 2);
  VEXA_PCE_FIELD(p.num_assoc_data_elements, 3);
  VEXA_PCE_FIELD(p.num_valid_cc_elements, 4);

  VEXA_PCE_FIELD(p.mono_mixdown_present, 1);
  if (p.mono_mixdown_present == 1) VEXA_PCE_FIELD(p.mono_mixdown_element_number, 4);
  VEXA_PCE_FIELD(p.stereo_mixdown_present, 1);
  if (p.stereo_mixdown_present == 1) VEXA_PCE_FIELD(p.stereo_mixdown_element_number, 4);
  VEXA_PCE_FIELD(p.matrix_mixdown_idx_present, 1);
  if (p.matrix_mixdown_idx_present == 1) {
    VEXA_PCE_FIELD(p.matrix_mixdown_idx, 2);
    VEXA_PCE_FIELD(p.pseudo_surround_enable, 1);
  }

  for (int32_t i = 0; i < p.num_front_channel_elements; ++i) {
    VEXA_PCE_FIELD(p.front_element_is_cpe[i], 1);
    VEXA_PCE_FIELD(p.front_element_tag_select[i], 4);
    channels += p.front_element_is_cpe[i] + 1;
  }
  for (int32_t i = 0; i < p.num_side_channel_elements; ++i) {
    VEXA_PCE_FIELD(p.side_element_is_cpe[i], 1);
    VEXA_PCE_FIELD(p.side_element_tag_select[i], 4);
    channels += p.side_element_is_cpe[i] + 1;
  }
  for (int32_t i = 0; i < p.num_back_channel_elements; ++i) {
    VEXA_PCE_FIELD(p.back_element_is_cpe[i], 1);
    VEXA_PCE_FIELD(p.back_element_tag_select[i], 4);
    channels += p.back_element_is_cpe[i] + 1;
  }
  for (int32_t i = 0; i < p.num_lfe_channel_elements; ++i) {
    VEXA_PCE_FIELD(p.lfe_element_tag_select[i], 4);
    channels += 1;
  }
  for (int32_t i = 0; i < p.num_assoc_data_elements; ++i)
    VEXA_PCE_FIELD(p.assoc_data_element_tag_select[i], 4);
  // Coupling channel elements feed other channels and are no output
  // channels of their own.
  for (int32_t i = 0; i < p.num_valid_cc_elements; ++i) {
    VEXA_PCE_FIELD(p.cc_element_is_ind_sw[i], 1);
    VEXA_PCE_FIELD(p.valid_cc_element_tag_select[i], 4);
  }

  io.align();
  VEXA_PCE_FIELD(p.comment_field_bytes, 8);
  for (int32_t i = 0; i < p.comment_field_bytes; ++i) {
    int32_t r = io.byte(p.comment_field_data[i]);
    if (r < 0) return r;
  }
  p.comment_field_data[p.comment_field_bytes] = 0;
  return 0;
#undef VEXA_PCE_FIELD
}

}  // namespace vexa
