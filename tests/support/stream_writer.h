// Test bitstreams stated as small records: ADTS and ADIF headers, program
// configuration elements, and raw data blocks element by element, down to
// sections, scalefactors, pulse and TNS data and the quantised spectrum.
//
// The writer follows the syntax of ISO/IEC 14496-3 and takes its band
// tables from data/tables/swb_offsets.txt, not from the library, so a
// stream means what the standard says it means. It writes what it is told,
// invalid values included; a test that wants a broken stream states it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "support/bit_writer.h"
#include "vexa/vexa.h"

namespace vexa_test {

// ---- Band tables of the standard, read from data/tables ------------------

// Offsets 0 .. num_swb (num_swb + 1 entries, from 0 to 1024 or 128). An
// index outside 0..11 gives a table without bands.
struct BandTable {
  int num_swb = 0;
  std::vector<int> offsets;
};
const BandTable& longBands(int sampling_frequency_index);
const BandTable& shortBands(int sampling_frequency_index);

// ---- Transport headers ----------------------------------------------------

struct AdtsHeaderSpec {
  int ID = 0;
  int layer = 0;
  int protection_absent = 1;
  int profile = 1;  // 1 = Low Complexity
  int sampling_frequency_index = 3;
  int private_bit = 0;
  int channel_configuration = 2;
  int original_copy = 0;
  int home = 0;
  int copyright_identification_bit = 0;
  int copyright_identification_start = 0;
  int aac_frame_length = -1;  // -1: adtsFrame fills in the frame's length
  int adts_buffer_fullness = 0x7FF;
  int number_of_raw_data_blocks_in_frame = 0;
  // With protection_absent 0 and several blocks: the start of blocks 1..
  // in bytes from the start of block 0 (missing entries are 0).
  std::vector<int> raw_data_block_position;
  int crc_check = 0;  // written when protection_absent is 0
};
// 56 bits; with protection_absent 0 the block positions of a frame of
// several blocks and crc_check follow (72 bits for one block).
void writeAdtsHeader(BitWriter& w, const AdtsHeaderSpec& h);

// program_config_element without id_syn_ele; its byte alignment counts
// from the start of w.
void writePce(BitWriter& w, const PceRecord& pce);

// A PCE record from a channel layout: one entry per front, side or back
// element (1 = channel pair, 0 = single channel).
struct PceLayout {
  int element_instance_tag = 0;
  int object_type = 1;
  int sampling_frequency_index = 3;
  std::vector<int> front, side, back;
  int lfe = 0;
  int assoc_data = 0;
  int valid_cc = 0;
  int matrix_mixdown_idx_present = 0;
  int matrix_mixdown_idx = 0;
  int pseudo_surround_enable = 0;
  std::vector<uint8_t> comment;
};
PceRecord makePce(const PceLayout& layout);

struct AdifHeaderSpec {
  uint8_t adif_id[4] = {'A', 'D', 'I', 'F'};
  int copyright_id_present = 0;
  uint8_t copyright_id[9] = {};
  int original_copy = 0;
  int home = 0;
  int bitstream_type = 0;  // 0: adif_buffer_fullness before each PCE
  int bitrate = 128000;
  int adif_buffer_fullness = 0;
  std::vector<PceRecord> pces;  // num_program_config_elements = size - 1
};
// The header, byte-aligned at its end.
void writeAdifHeader(BitWriter& w, const AdifHeaderSpec& h);

// ---- Channel streams --------------------------------------------------------

struct IcsInfoSpec {
  int ics_reserved_bit = 0;
  int window_sequence = 0;  // 2 = EIGHT_SHORT_SEQUENCE
  int window_shape = 0;
  int max_sfb = 0;
  int scale_factor_grouping = 0;   // short windows only
  int predictor_data_present = 0;  // long windows only
};

struct Section {
  int cb;
  int length;  // bands; coded with escapes (31 long, 7 short)
};

struct PulseSpec {
  int pulse_start_sfb = 0;
  std::vector<std::pair<int, int>> pulses;  // (pulse_offset, pulse_amp), 1..4
};

struct TnsFilterSpec {
  int length = 0;
  int order = 0;
  int direction = 0;
  int coef_compress = 0;
  std::vector<int> coef;  // order codes of coef_res + 3 - coef_compress bits
};
struct TnsWindowSpec {
  int coef_res = 0;
  std::vector<TnsFilterSpec> filters;  // n_filt = size
};

struct ChannelStreamSpec {
  int global_gain = 100;
  IcsInfoSpec ics;                             // not written in a pair with a common window
  std::vector<std::vector<Section>> sections;  // per window group
  // One code per band of a non-zero codebook, in bitstream order: the
  // 9-bit value of the first noise band, a delta -60..60 for every other.
  // Missing codes are 256 and 0.
  std::vector<int> sf_codes;
  std::optional<PulseSpec> pulse;
  std::optional<std::vector<TnsWindowSpec>> tns;  // per window; missing: no filter
  int gain_control_data_present = 0;              // only the flag is written
  // The 1024 quantised values in the grouped order of the bitstream
  // (empty: all 0); only the sections of books 1..11 carry them.
  std::vector<int> x_quant;
};

// Window groups and grouped band offsets of an ics_info at a sampling rate,
// worked out from the standard's definitions.
struct WindowLayout {
  int num_windows = 1;
  std::vector<int> group_length;
  BandTable bands;
  // Start of band sfb of group g in the grouped spectrum (x_quant order).
  int position(int g, int sfb) const;
};
WindowLayout windowLayout(const IcsInfoSpec& ics, int sampling_frequency_index);

// individual_channel_stream; common is the pair's shared ics_info or null.
void writeChannelStream(BitWriter& w, const ChannelStreamSpec& cs, int sampling_frequency_index,
                        const IcsInfoSpec* common = nullptr);

// ---- Raw data block elements -------------------------------------------------

struct Sce {
  ChannelStreamSpec cs;
  int element_instance_tag = 0;
};
struct Lfe {
  ChannelStreamSpec cs;
  int element_instance_tag = 0;
};
struct Cpe {
  int element_instance_tag = 0;
  int common_window = 0;
  IcsInfoSpec ics;  // with a common window
  int ms_mask_present = 0;
  std::vector<std::vector<int>> ms_used;  // [group][band] for mask 1; missing: 0
  ChannelStreamSpec left, right;
};
struct Dse {
  int element_instance_tag = 0;
  int data_byte_align_flag = 0;
  std::vector<uint8_t> bytes;  // 0..510; from 255 on with esc_count
};
// One fill element holding one extension payload of count bytes (type
// nibble included), whose other bytes are a fixed non-zero pattern.
struct Fil {
  int count = 0;
  int extension_type = 1;  // EXT_FILL_DATA
  bool escape = false;     // code count as 15 + esc_count even below 15
};
struct Pce {
  PceRecord record;
};
struct Cce {};  // the id alone: the decoder refuses it at once
struct End {};  // ID_END and byte alignment
struct Bits {   // anything else, verbatim
  uint32_t value;
  int bits;
};
using Element = std::variant<Sce, Cpe, Lfe, Dse, Fil, Pce, Cce, End, Bits>;

// Writes the elements in order (id_syn_ele first); the spectral values are
// laid out in the band tables of sampling_frequency_index.
void writeElements(BitWriter& w, const std::vector<Element>& elements,
                   int sampling_frequency_index = 3);
std::vector<uint8_t> rawDataBlock(const std::vector<Element>& elements,
                                  int sampling_frequency_index = 3);
// An ADTS header and the elements; an aac_frame_length of -1 becomes the
// frame's byte count. The band tables follow the header's index.
std::vector<uint8_t> adtsFrame(const AdtsHeaderSpec& header, const std::vector<Element>& elements);
// An ADTS frame of the given raw data blocks (number_of_raw_data_blocks_in_frame
// is set from their count); with protection_absent 0 and several blocks
// the block positions are worked out and each block is followed by a CRC
// word (block_crc, never a real CRC).
std::vector<uint8_t> adtsFrameOfBlocks(const AdtsHeaderSpec& header,
                                       const std::vector<std::vector<uint8_t>>& blocks,
                                       int block_crc = 0);

// A silent long-window channel stream: max_sfb bands of book 0.
ChannelStreamSpec silentStream(int max_sfb = 0);

}  // namespace vexa_test
