// raw_data_block and its syntactic elements (ISO/IEC 14496-3 4.4.2.1).
// Channel elements fill consecutive channel slots; DSE and FIL are read and
// dropped; a PCE goes to the configuration parser; a CCE is refused.
#include <cstddef>
#include <cstring>

#include "bitstream/bit_reader.h"
#include "bitstream/pce.h"
#include "core/result_codes.h"
#include "syntax/syntax.h"

namespace vexa {

namespace {

constexpr int32_t EXT_DYNAMIC_RANGE = 11;

// Reads and drops count bytes.
int32_t skipBytes(DecoderCore* core, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (readBits(core, 8) < 0) return ERR_BUFFER_OVERRUN;
  return 0;
}

// element_instance_tag: read, and of no further use (a channel's slot is
// its element's position in the block).
int32_t skipInstanceTag(DecoderCore* core) {
  return readBits(core, 4) < 0 ? ERR_BUFFER_OVERRUN : 0;
}

// The second channel of a common-window pair starts from the first record.
// Copied is what the second channel's parse does not write and a reader may
// look at: the fields up to the band offsets (ics_info and grouping), the
// band offsets of the groups in use and the M/S fields. The rest (sections, scalefactors, pulse and
// TNS data) the second channel's own parse writes wherever it is later read; copying it too, a 27
// KB record per pair, cost as much as the rest of the parse.
static_assert(offsetof(ChannelStream, num_swb) < offsetof(ChannelStream, sect_sfb_offset) &&
                  offsetof(ChannelStream, previous_window_shape) <
                      offsetof(ChannelStream, sect_sfb_offset),
              "the record's ics_info fields come before the band offsets");
void copyCommonWindow(ChannelStream* second, const ChannelStream& first) {
  // The shape memory belongs to the channel: the second channel's window
  // rises with the shape of its own previous frame (ISO/IEC 14496-3 keeps
  // window_shape per channel), which may differ from the first channel's
  // after a pair without a common window.
  const int32_t previous_window_shape = second->previous_window_shape;
  std::memcpy(second, &first, offsetof(ChannelStream, sect_sfb_offset));
  second->previous_window_shape = previous_window_shape;
  const size_t offsets = sizeof(int32_t) * size_t(first.num_swb + 1);
  for (int32_t g = 0; g < first.num_window_groups; ++g)
    std::memcpy(second->sect_sfb_offset[g], first.sect_sfb_offset[g], offsets);
  std::memcpy(second->swb_offset, first.swb_offset, offsets);
  second->ms_mask_present = first.ms_mask_present;
  const size_t flags = sizeof(int32_t) * size_t(first.max_sfb);
  for (int32_t g = 0; g < first.num_window_groups; ++g)
    std::memcpy(second->ms_used[g], first.ms_used[g], flags);
}

// One channel stream in the next slot, which must exist.
int32_t singleChannel(DecoderCore* core) {
  if (core->frame_channels >= kMaxChannels) return ERR_OUT_OF_RANGE;
  const int32_t r = skipInstanceTag(core);
  if (r < 0) return r;
  return individual_channel_stream(core, 0);
}

// A PCE inside a raw data block updates the record but keeps the working
// sampling index, which initialisation took from the configured rate or the
// stream's header: one damaged element that parses as a PCE must not switch
// the band tables of every later frame.
int32_t configElementInBlock(DecoderCore* core) {
  const int32_t sampling_index = core->pce->sampling_frequency_index;
  const int32_t r = program_config_element(core);
  core->pce->sampling_frequency_index = sampling_index;
  return r < 0 ? ERR_CONFIG : 0;
}

}  // namespace

int32_t raw_data_block(DecoderCore* core) {
  core->frame_channels = 0;
  for (;;) {
    const int32_t id = readBits(core, 3);
    // After the 64th channel there is no slot to note the id in.
    if (core->frame_channels < kMaxChannels) core->element_id[core->frame_channels] = id;
    if (id < 0) return ERR_BUFFER_OVERRUN;
    if (id == ID_END) {
      byteAlign(core);
      return 0;
    }
    core->current_stream = core->channel_streams + core->frame_channels;

    int32_t r = 0;
    switch (id) {
      case ID_SCE:
        r = single_channel_element(core);
        break;
      case ID_CPE:
        r = channel_pair_element(core);
        break;
      case ID_CCE:
        return ERR_COUPLING;
      case ID_LFE:
        r = lfe_channel_element(core);
        break;
      case ID_DSE:
        r = data_stream_element(core);
        break;
      case ID_PCE:
        r = configElementInBlock(core);
        break;
      case ID_FIL:
        r = fill_element(core) < 0 ? ERR_SYNTAX : 0;
        break;
      default:
        break;  // unreachable: the id has 3 bits
    }
    if (r < 0) return r;
  }
}

int32_t single_channel_element(DecoderCore* core) { return singleChannel(core); }

int32_t lfe_channel_element(DecoderCore* core) { return singleChannel(core); }

int32_t channel_pair_element(DecoderCore* core) {
  const int32_t first_slot = core->frame_channels;
  if (first_slot + 1 >= kMaxChannels) return ERR_OUT_OF_RANGE;  // no room for two slots
  core->element_id[first_slot + 1] = ID_CPE_SECOND;
  core->current_stream = core->channel_streams + first_slot;
  ChannelStream* first = core->current_stream;

  int32_t r = skipInstanceTag(core);
  if (r < 0) return r;
  core->common_window = readBit(core);
  if (core->common_window < 0) return ERR_BUFFER_OVERRUN;
  first->ms_mask_present = 0;

  if (core->common_window == 1) {
    if ((r = ics_info(core)) < 0) return r;
    first->ms_mask_present = readBits(core, 2);
    if (first->ms_mask_present < 0) return ERR_BUFFER_OVERRUN;
    // Only mask 1 carries per-band flags, 2 means all bands. 3 is reserved
    // (ISO/IEC 14496-3, Table 4.74): it defines no flags, so the pair is
    // damage and the frame is refused, never decoded with flags an earlier
    // frame left in the record.
    if (first->ms_mask_present == 3) return ERR_INVALID_VALUE;
    if (first->ms_mask_present == 1) {
      // The flags sixteen at a time; a piece the input cannot supply is
      // read bit by bit, to fail where its bits run out.
      for (int32_t g = 0; g < first->num_window_groups; ++g)
        for (int32_t sfb = 0; sfb < first->max_sfb;) {
          const int32_t n = first->max_sfb - sfb < 16 ? first->max_sfb - sfb : 16;
          const int32_t piece = readBits(core, n);
          if (piece >= 0) {
            for (int32_t i = 0; i < n; ++i, ++sfb)
              first->ms_used[g][sfb] = (piece >> (n - 1 - i)) & 1;
            continue;
          }
          for (int32_t i = 0; i < n; ++i, ++sfb) {
            first->ms_used[g][sfb] = readBit(core);
            if (first->ms_used[g][sfb] < 0) return ERR_BUFFER_OVERRUN;
          }
        }
    }
    copyCommonWindow(&core->channel_streams[first_slot + 1], *first);
  }

  const int32_t common_window = core->common_window;
  if ((r = individual_channel_stream(core, common_window)) < 0) return r;
  if ((r = individual_channel_stream(core, common_window)) < 0) return r;
  return 0;
}

int32_t data_stream_element(DecoderCore* core) {
  if (skipInstanceTag(core) < 0) return ERR_BUFFER_OVERRUN;
  const int32_t data_byte_align_flag = readBit(core);
  if (data_byte_align_flag < 0) return ERR_BUFFER_OVERRUN;
  int32_t count = readBits(core, 8);
  if (count < 0) return ERR_BUFFER_OVERRUN;
  if (count == 255) {
    const int32_t esc_count = readBits(core, 8);
    if (esc_count < 0) return ERR_BUFFER_OVERRUN;
    count += esc_count;
  }
  if (data_byte_align_flag == 1) byteAlign(core);
  return skipBytes(core, count);
}

int32_t fill_element(DecoderCore* core) {
  int32_t count = readBits(core, 4);
  if (count < 0) return ERR_BUFFER_OVERRUN;
  if (count == 15) {
    const int32_t esc_count = readBits(core, 8);
    if (esc_count < 0) return ERR_BUFFER_OVERRUN;
    count = esc_count + 14;
  }
  while (count > 0) {
    const int32_t n = extension_payload(core, count);
    if (n < 0) return ERR_SYNTAX;
    count -= n;
  }
  return 0;
}

int32_t extension_payload(DecoderCore* core, int32_t count) {
  const int32_t extension_type = readBits(core, 4);
  if (extension_type < 0) return ERR_BUFFER_OVERRUN;
  // Dynamic range control is not supported: the block fails.
  if (extension_type == EXT_DYNAMIC_RANGE) return ERR_SYNTAX;
  // Fill data, SBR data and every other type: the nibble after the type
  // and the remaining count - 1 bytes are dropped.
  if (readBits(core, 4) < 0) return ERR_BUFFER_OVERRUN;
  const int32_t r = skipBytes(core, count - 1);
  return r < 0 ? r : count;
}

}  // namespace vexa
