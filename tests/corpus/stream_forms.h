// The three stream forms of one corpus stream: the ADTS stream as the
// encoder wrote it, its bare raw data blocks, and an ADIF stream (ADIF header
// with a PCE describing the layout, then the raw data blocks). Built from the
// ADTS headers alone, without the decoder under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_corpus {

struct AdtsFrameInfo {
  std::size_t offset = 0;  // in the ADTS stream
  int frame_length = 0;    // aac_frame_length: header and raw data block
  int header_bytes = 0;    // 7, or 9 with crc_check
  int profile = 0;
  int sampling_frequency_index = 0;
  int channel_configuration = 0;
  int raw_blocks = 0;  // number_of_raw_data_blocks_in_frame + 1
};

// One element of a program configuration: a channel pair or a single channel.
struct PceElement {
  bool is_cpe = false;
  int tag = 0;
};

// What an ADIF header's PCE says about the program.
struct ProgramLayout {
  int element_instance_tag = 0;
  std::vector<PceElement> front, side, back;
  std::vector<int> lfe_tags;
  std::vector<uint8_t> comment;
  int channels() const;
};

// The ADIF header's optional parts; the decoder must accept each choice.
struct AdifVariant {
  bool copyright_id = false;   // copyright_id_present with nine bytes (some >= 0x80)
  bool constant_rate = false;  // bitstream_type 0: adif_buffer_fullness per PCE
  bool leading_pce = false;    // an unrelated PCE first: the last one is in force
};

struct StreamForms {
  std::vector<uint8_t> adts;
  std::vector<AdtsFrameInfo> frames;
  int sampling_frequency_index = 0;
  int channel_configuration = 0;

  std::vector<uint8_t> raw;      // raw data blocks, concatenated
  std::vector<int> raw_lengths;  // their lengths, one per frame

  ProgramLayout layout;       // from channel_configuration, or the in-band PCE
  std::vector<uint8_t> adif;  // ADIF header, then the raw data blocks
  int adif_header_bytes = 0;

  // Bytes each decode call of a form takes: ADTS frames, raw blocks, and for
  // ADIF the header with the first block, then one block per call.
  std::vector<int> adtsCallLengths() const;
  std::vector<int> rawCallLengths() const { return raw_lengths; }
  std::vector<int> adifCallLengths() const;
};

// Splits an ADTS stream into its frames (all with one raw data block) and
// builds the raw and ADIF forms. false with a message if the stream is not
// what the corpus holds (AAC LC, one block per frame, PCE in the first block
// when channel_configuration is 0).
bool buildStreamForms(const std::vector<uint8_t>& adts, const AdifVariant& variant,
                      StreamForms* forms, std::string* error);

// The nominal rate of sampling_frequency_index 0..11.
int nominalRate(int sampling_frequency_index);

}  // namespace vexa_corpus
