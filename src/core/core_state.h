// The instance block: the API record and the decoder core with all decoder
// state. Nothing else in the library is mutable; everything a decode call
// needs is sized here for the worst case (64 channels), so decoding never
// allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernel_table.h"
#include "core/limits.h"
#include "vexa/vexa.h"

namespace vexa {

constexpr int kMaxChannels = 64;         // channel slots of one frame
constexpr int kInputCopyBytes = 196612;  // 196608 + the reader's 4-byte window
constexpr int kMaxInputBytes = 196612;
constexpr int kMaxOutputBytes = 196608;     // 64 channels x 1024 x 3 bytes
constexpr int32_t kBitReadLimit = 1572864;  // reads allowed while position <= this
constexpr int kPceBinBufferBytes = 320;     // longest byte form a call may hand over
constexpr int kCoreAlignment = 4096;
constexpr int kCoreSlack = 4448;  // room for the API record and alignment

// Window sequences (ISO/IEC 14496-3, window_sequence).
constexpr int32_t ONLY_LONG_SEQUENCE = 0;
constexpr int32_t LONG_START_SEQUENCE = 1;
constexpr int32_t EIGHT_SHORT_SEQUENCE = 2;
constexpr int32_t LONG_STOP_SEQUENCE = 3;

// Section codebooks with a meaning of their own.
constexpr int32_t ZERO_HCB = 0;
constexpr int32_t ESC_HCB = 11;
constexpr int32_t RESERVED_HCB = 12;
constexpr int32_t NOISE_HCB = 13;
constexpr int32_t INTENSITY_HCB2 = 14;
constexpr int32_t INTENSITY_HCB = 15;

// Syntactic element ids (id_syn_ele).
constexpr int32_t ID_SCE = 0;
constexpr int32_t ID_CPE = 1;
constexpr int32_t ID_CCE = 2;
constexpr int32_t ID_LFE = 3;
constexpr int32_t ID_DSE = 4;
constexpr int32_t ID_PCE = 5;
constexpr int32_t ID_FIL = 6;
constexpr int32_t ID_END = 7;
constexpr int32_t ID_CPE_SECOND = 17;  // element_id of a pair's second slot

// MSB-first reader over the input copy. The caller's bytes are copied as
// the reader reaches them (bit_reader.cpp): a call handed far more bytes
// than its frame takes copies little more than the frame.
struct BitReader {
  uint8_t* byte_base;     // first byte of input_copy (written only as the copy grows)
  int32_t bit_position;   // bits consumed from byte_base
  int32_t bit_end;        // bits the caller supplied in this call; no read passes it
  int32_t overrun;        // 1 once a read, skip or peek of this frame was refused
  int32_t bit_limit;      // reads below it need no further copying; <= bit_end
  int32_t copied_bytes;   // of the caller's bytes, those in input_copy
  int32_t source_bytes;   // the caller's bytes
  const uint8_t* source;  // the caller's bytes, during the call that handed them over
};

struct AdifHeader {
  uint8_t adif_id[5];  // four bytes and a terminating zero
  int32_t copyright_id_present;
  uint8_t copyright_id[10];  // nine bytes and a terminating zero
  int32_t original_copy;
  int32_t home;
  int32_t bitstream_type;
  int32_t bitrate;
  int32_t num_program_config_elements;
  int32_t adif_buffer_fullness[16];
};

struct AdtsHeader {
  // adts_fixed_header
  int32_t syncword;
  int32_t ID;
  int32_t layer;
  int32_t protection_absent;
  int32_t profile;
  int32_t sampling_frequency_index;
  int32_t private_bit;
  int32_t channel_configuration;
  int32_t original_copy;
  int32_t home;
  // adts_variable_header
  int32_t copyright_identification_bit;
  int32_t copyright_identification_start;
  int32_t aac_frame_length;
  int32_t adts_buffer_fullness;
  int32_t number_of_raw_data_blocks_in_frame;
  // adts_error_check, or adts_header_error_check in a frame of several
  // raw data blocks: the start of blocks 1..3 in bytes from the start of
  // block 0, then crc_check
  int32_t raw_data_block_position[4];
  int32_t crc_check;
  // adts_raw_data_block_error_check after each block of a protected frame
  // of several blocks
  int32_t raw_data_block_crc[4];
};

// Where the raw data blocks of an ADTS frame lie. A frame of several blocks
// takes one decode call per block; between those calls `pending` says that
// the next input continues the frame. Offsets count bytes from the start of
// the frame.
struct AdtsFraming {
  // Kept from call to call.
  int32_t pending;  // 1: the next input starts at block next_block
  int32_t next_block;
  int32_t next_start;       // offset of the next call's input
  int32_t frame_length;     // aac_frame_length
  int32_t blocks;           // number_of_raw_data_blocks_in_frame + 1
  int32_t protected_frame;  // 1: CRC words, and block positions if blocks > 1
  int32_t header_bytes;     // header and header error check
  int32_t block_start[4];   // protected frames of several blocks
  // This call: whether its input is (part of) an ADTS frame, which block it
  // holds and where that starts.
  int32_t in_frame;
  int32_t block;
  int32_t call_start;
  int32_t consumed;  // bytes this call's block took, set when it is finished
};

// Side information of one channel stream (individual_channel_stream). Fields
// the current frame's syntax does not carry keep earlier values; readers look
// only at what the current frame defines.
struct ChannelStream {
  int32_t global_gain;
  int32_t ics_reserved_bit;
  int32_t window_sequence;
  int32_t window_shape;
  int32_t previous_window_shape;  // written only by the filterbank
  int32_t max_sfb;
  int32_t scale_factor_grouping;
  int32_t predictor_data_present;
  int32_t num_windows;
  int32_t num_window_groups;
  int32_t window_group_length[kMaxGroups];
  int32_t num_swb;
  int32_t sect_sfb_offset[kMaxGroups]
                         [kMaxSections];  // [group][band]; [g][num_swb] the group's size
  int32_t swb_offset[kMaxSwb + 1];        // band starts within one window, 0..num_swb
  int32_t ms_mask_present;                // written by channel_pair_element
  int32_t ms_used[kMaxGroups][kMaxSwb];
  int32_t sect_cb[kMaxGroups][kMaxSections];
  int32_t sect_start[kMaxGroups][kMaxSections];
  int32_t sect_end[kMaxGroups][kMaxSections];
  int32_t sfb_cb[kMaxGroups][kMaxSections];
  int32_t num_sec[kMaxGroups];
  int32_t sf[kMaxGroups][kMaxSwb + 1];  // scalefactor, intensity position or noise energy
  int32_t pulse_data_present;
  int32_t tns_data_present;
  int32_t gain_control_data_present;
  int32_t number_pulse;
  int32_t pulse_start_sfb;
  int32_t pulse_offset[4];
  int32_t pulse_amp[4];
  int32_t n_filt[kMaxGroups];
  int32_t coef_res[kMaxGroups];
  int32_t length[kMaxGroups][4];
  int32_t order[kMaxGroups][4];
  int32_t direction[kMaxGroups][4];
  int32_t coef_compress[kMaxGroups][4];
  int32_t coef[kMaxGroups][4][32];
};

struct DecoderCore {
  KernelTable kernels;    // chosen by initCore, read-only afterwards
  int32_t input_length;   // bytes the caller supplied in this call
  int32_t frame_samples;  // kFrameLength, or 0 when the call produces no PCM
  alignas(16) uint8_t input_copy[kInputCopyBytes];
  BitReader bit_reader;
  // A slot's spectral coefficients; the filterbank transforms them in place.
  alignas(16) float spectrum[kMaxChannels][kFrameLength];
  // A slot's samples of the frame, then the overlap saved for the next.
  alignas(16) float time_buffer[kMaxChannels][2 * kFrameLength];
  int16_t x_quant[kFrameLength];
  int32_t frame_channels;  // slots filled so far; also the slot being parsed
  int32_t use_external_pce;
  int32_t mixdown_source[2];
  int32_t downmix_mode;
  int32_t channel_map[kMaxChannels];
  uint32_t noise_state;
  int32_t frame_count;
  int32_t empty_input_count;
  int32_t adif_header_seen;
  int32_t pce_channels;
  int32_t adif_flag;
  int32_t adts_flag;
  int32_t parse_only;
  AdifHeader adif;
  AdtsHeader adts;
  AdtsFraming adts_framing;
  PceRecord pce_storage;
  PceRecord* pce;
  ChannelStream channel_streams[kMaxChannels];
  ChannelStream* current_stream;
  int32_t element_id[kMaxChannels];
  // Element working fields: values of single parsing steps, nothing carried
  // from one element to the next.
  int32_t common_window;
  // Channel slots of the stream, before the downmix decision: the slots a
  // frame that fills fewer continues (with their overlap, then silence).
  int32_t source_channels;
};

}  // namespace vexa

namespace vexa {

static_assert(offsetof(DecoderCore, spectrum) % 16 == 0, "aligned spectra");
static_assert(offsetof(DecoderCore, time_buffer) % 16 == 0, "aligned time buffers");

}  // namespace vexa
