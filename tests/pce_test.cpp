// The program configuration record: default, validation, stream parser and
// the byte form.
#include "bitstream/pce.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "support/core_fixture.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

class Pce : public vexa_test::CoreFixture {
 protected:
  // vexaInit again on the same instance, with or without an external PCE.
  void init(int32_t external_pce) {
    setup_.use_external_pce = external_pce;
    reinit();
  }
  std::vector<uint8_t> getBin() {
    std::vector<uint8_t> out(305, 0xEE);
    int32_t len = -1;
    EXPECT_EQ(vexaGetPCEBin(instance_, out.data(), &len), 0);
    out.resize(size_t(len));
    return out;
  }
  // The record with every count and field at the top of its width.
  static PceRecord maximalRecord() {
    PceRecord p{};
    p.element_instance_tag = 15;
    p.object_type = 1;
    p.sampling_frequency_index = 15;
    p.num_front_channel_elements = p.num_side_channel_elements = p.num_back_channel_elements = 15;
    p.num_lfe_channel_elements = 3;
    p.num_assoc_data_elements = 7;
    p.num_valid_cc_elements = 15;
    p.mono_mixdown_present = p.stereo_mixdown_present = p.matrix_mixdown_idx_present = 1;
    p.mono_mixdown_element_number = p.stereo_mixdown_element_number = 15;
    p.matrix_mixdown_idx = 3;
    p.pseudo_surround_enable = 1;
    for (int i = 0; i < 15; ++i) {  // entries below the counts only
      p.front_element_is_cpe[i] = p.side_element_is_cpe[i] = p.back_element_is_cpe[i] = 1;
      p.cc_element_is_ind_sw[i] = 1;
      p.front_element_tag_select[i] = p.side_element_tag_select[i] = 15;
      p.back_element_tag_select[i] = p.valid_cc_element_tag_select[i] = 15;
    }
    for (int i = 0; i < 3; ++i) p.lfe_element_tag_select[i] = 15;
    for (int i = 0; i < 7; ++i) p.assoc_data_element_tag_select[i] = 15;
    p.comment_field_bytes = 255;
    for (int i = 0; i < 255; ++i) p.comment_field_data[i] = uint8_t(255 - i);
    return p;
  }
};

TEST_F(Pce, DefaultRecordIsStereo) {
  PceRecord p;
  ASSERT_EQ(vexaGetPCE(instance_, &p), 0);
  EXPECT_EQ(p.object_type, 1);
  EXPECT_EQ(p.sampling_frequency_index, 3);
  EXPECT_EQ(p.num_front_channel_elements, 1);
  EXPECT_EQ(p.front_element_is_cpe[0], 1);
  EXPECT_EQ(p.matrix_mixdown_idx_present, 1);
  EXPECT_EQ(p.matrix_mixdown_idx, 0);
  EXPECT_EQ(p.comment_field_bytes, 0);
}

TEST_F(Pce, DefaultByteForm) {
  EXPECT_EQ(getBin(), (std::vector<uint8_t>{0x04, 0xC4, 0x00, 0x00, 0x44, 0x00, 0x00}));
  EXPECT_EQ(core_->pce_channels, 2);
  // Parsing the bytes back into a changed record restores the fields they carry.
  PceRecord changed;
  vexaGetPCE(instance_, &changed);
  changed.num_front_channel_elements = 3;
  changed.sampling_frequency_index = 7;
  ASSERT_EQ(vexaSetPCE(instance_, &changed), 0);
  const uint8_t bytes[7] = {0x04, 0xC4, 0x00, 0x00, 0x44, 0x00, 0x00};
  int32_t len = 7;
  core_->pce_channels = -1;
  ASSERT_EQ(vexaSetPCEBin(instance_, bytes, &len), 0);
  PceRecord p;
  vexaGetPCE(instance_, &p);
  EXPECT_EQ(p.num_front_channel_elements, 1);
  EXPECT_EQ(p.sampling_frequency_index, 3);
  EXPECT_EQ(core_->pce_channels, 2);
}

TEST_F(Pce, MaximalRecordRoundTripsByteForByte) {
  const PceRecord max = maximalRecord();
  ASSERT_EQ(vexaSetPCE(instance_, &max), 0);
  const std::vector<uint8_t> bytes = getBin();
  // 49 bytes of fields up to the alignment, the count byte, 255 comment bytes.
  EXPECT_EQ(bytes.size(), 305u);
  // Coupling channels are no output channels.
  EXPECT_EQ(core_->pce_channels, 15 * 2 * 3 + 3);

  initPceRecord(core_->pce);
  int32_t len = int32_t(bytes.size());
  ASSERT_EQ(vexaSetPCEBin(instance_, bytes.data(), &len), 0);
  PceRecord back;
  ASSERT_EQ(vexaGetPCE(instance_, &back), 0);
  EXPECT_EQ(std::memcmp(&back, &max, sizeof max), 0);
  EXPECT_EQ(getBin(), bytes);
  EXPECT_EQ(back.comment_field_data[255], 0);
}

TEST_F(Pce, StreamParserAgreesWithByteForm) {
  // The byte form preceded by nothing is what program_config_element reads
  // after id_syn_ele; parse it through the input bit reader.
  PceRecord max = maximalRecord();
  max.object_type = 1;
  ASSERT_EQ(vexaSetPCE(instance_, &max), 0);
  const std::vector<uint8_t> bytes = getBin();
  initPceRecord(core_->pce);
  copyInput(core_, bytes.data(), int32_t(bytes.size()));
  resetBitReader(core_);
  ASSERT_EQ(program_config_element(core_), 0);
  EXPECT_EQ(core_->bit_reader.bit_position, int32_t(bytes.size() * 8));
  EXPECT_EQ(std::memcmp(core_->pce, &max, sizeof max), 0);
  EXPECT_EQ(core_->pce_channels, 93);
}

TEST_F(Pce, StreamParserFailures) {
  // A 5.1 program: centre SCE and a CPE in front, a CPE at the back, one LFE.
  PceRecord p{};
  p.object_type = 1;
  p.sampling_frequency_index = 4;
  p.num_front_channel_elements = 2;
  p.front_element_is_cpe[1] = 1;
  p.num_back_channel_elements = 1;
  p.back_element_is_cpe[0] = 1;
  p.num_lfe_channel_elements = 1;
  ASSERT_EQ(vexaSetPCE(instance_, &p), 0);
  std::vector<uint8_t> bytes = getBin();
  EXPECT_EQ(core_->pce_channels, 6);

  // Truncated: every cut fails with an overrun.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    copyInput(core_, bytes.data(), int32_t(cut));
    resetBitReader(core_);
    EXPECT_EQ(program_config_element(core_), ERR_BUFFER_OVERRUN) << cut;
  }
  // Object types other than LC are refused after tag and type are stored.
  for (int type : {0, 2, 3}) {
    std::vector<uint8_t> b = bytes;
    b[0] = uint8_t(0x70 | (type << 2) | (b[0] & 3));  // tag 7, object_type
    copyInput(core_, b.data(), int32_t(b.size()));
    resetBitReader(core_);
    EXPECT_EQ(program_config_element(core_), ERR_CONFIG) << type;
    EXPECT_EQ(core_->pce->element_instance_tag, 7);
    EXPECT_EQ(core_->pce->object_type, type);
    // The byte form keeps any object type.
    int32_t len = int32_t(b.size());
    ASSERT_EQ(vexaSetPCEBin(instance_, b.data(), &len), 0);
    EXPECT_EQ(core_->pce->object_type, type);
  }
}

TEST_F(Pce, ExternalPceIsReadPastAndDropped) {
  // A 5.1 element in the stream, with an object type the stream parser
  // would refuse: with an external PCE its bits are consumed, nothing kept.
  PceRecord p{};
  p.object_type = 2;
  p.num_front_channel_elements = 2;
  p.front_element_is_cpe[1] = 1;
  p.num_back_channel_elements = 1;
  p.back_element_is_cpe[0] = 1;
  p.num_lfe_channel_elements = 1;
  p.comment_field_bytes = 3;
  ASSERT_EQ(vexaSetPCE(instance_, &p), 0);
  std::vector<uint8_t> bytes = getBin();
  bytes.push_back(0xE0);  // an END element after it

  init(1);
  PceRecord before;
  vexaGetPCE(instance_, &before);
  core_->pce_channels = 42;
  copyInput(core_, bytes.data(), int32_t(bytes.size()));
  resetBitReader(core_);
  EXPECT_EQ(program_config_element(core_), 0);
  EXPECT_EQ(core_->bit_reader.bit_position, int32_t(bytes.size() - 1) * 8);
  EXPECT_EQ(readBits(core_, 3), 7);
  EXPECT_EQ(core_->pce_channels, 42);
  EXPECT_EQ(std::memcmp(core_->pce, &before, sizeof before), 0);
  // A cut element still fails.
  copyInput(core_, bytes.data(), 5);
  resetBitReader(core_);
  EXPECT_EQ(program_config_element(core_), ERR_BUFFER_OVERRUN);
}

TEST_F(Pce, SetPceRefusesRecordsOutsideTheirWidths) {
  struct Case {
    const char* name;
    void (*change)(PceRecord&);
  } cases[] = {
      {"front count 16", [](PceRecord& p) { p.num_front_channel_elements = 16; }},
      {"lfe count 4", [](PceRecord& p) { p.num_lfe_channel_elements = 4; }},
      {"assoc count 8", [](PceRecord& p) { p.num_assoc_data_elements = 8; }},
      {"cc count -1", [](PceRecord& p) { p.num_valid_cc_elements = -1; }},
      {"comment 256", [](PceRecord& p) { p.comment_field_bytes = 256; }},
      {"mixdown idx 4", [](PceRecord& p) { p.matrix_mixdown_idx = 4; }},
      {"pseudo surround 2", [](PceRecord& p) { p.pseudo_surround_enable = 2; }},
      {"object type 4", [](PceRecord& p) { p.object_type = 4; }},
      {"tag 16", [](PceRecord& p) { p.element_instance_tag = 16; }},
      {"is_cpe 2 in use", [](PceRecord& p) { p.front_element_is_cpe[0] = 2; }},
      {"flag 2", [](PceRecord& p) { p.mono_mixdown_present = 2; }},
  };
  PceRecord valid;
  ASSERT_EQ(vexaGetPCE(instance_, &valid), 0);
  for (const Case& c : cases) {
    PceRecord p = valid;
    c.change(p);
    EXPECT_EQ(vexaSetPCE(instance_, &p), VEXA_ERR_INVALID_ARG) << c.name;
    PceRecord now;
    vexaGetPCE(instance_, &now);
    EXPECT_EQ(std::memcmp(&now, &valid, sizeof now), 0) << c.name;
  }
  // Entries beyond the counts are not carried and not checked.
  PceRecord p = valid;
  p.side_element_is_cpe[3] = 99;
  EXPECT_EQ(vexaSetPCE(instance_, &p), 0);
  EXPECT_EQ(vexaSetPCE(nullptr, &p), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaSetPCE(instance_, nullptr), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaGetPCE(instance_, nullptr), VEXA_ERR_NULL_POINTER);
}

TEST_F(Pce, ByteFormArguments) {
  uint8_t bytes[321] = {};
  int32_t len = 321;
  EXPECT_EQ(vexaSetPCEBin(instance_, bytes, &len), VEXA_ERR_INVALID_ARG);
  len = 320;
  EXPECT_EQ(vexaSetPCEBin(instance_, bytes, &len), 0);
  EXPECT_EQ(vexaSetPCEBin(instance_, bytes, nullptr), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaSetPCEBin(instance_, nullptr, &len), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaSetPCEBin(nullptr, bytes, &len), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaGetPCEBin(instance_, bytes, nullptr), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaGetPCEBin(instance_, nullptr, &len), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaGetPCEBin(nullptr, bytes, &len), VEXA_ERR_NULL_POINTER);
}

TEST_F(Pce, ShortByteStringsNeverParseStaleBytes) {
  // A long PCE leaves bytes in the buffer; a one-byte string after it must
  // parse as if the rest were zero: tag and type from the byte, all counts 0.
  const PceRecord max = maximalRecord();
  ASSERT_EQ(vexaSetPCE(instance_, &max), 0);
  std::vector<uint8_t> bytes = getBin();
  int32_t len = int32_t(bytes.size());
  ASSERT_EQ(vexaSetPCEBin(instance_, bytes.data(), &len), 0);
  const uint8_t one[1] = {0x54};  // tag 5, object_type 1, sampling index 0...
  len = 1;
  ASSERT_EQ(vexaSetPCEBin(instance_, one, &len), 0);
  PceRecord p;
  vexaGetPCE(instance_, &p);
  EXPECT_EQ(p.element_instance_tag, 5);
  EXPECT_EQ(p.object_type, 1);
  EXPECT_EQ(p.num_front_channel_elements, 0);
  EXPECT_EQ(p.comment_field_bytes, 0);
  EXPECT_EQ(core_->pce_channels, 0);
  len = -3;  // nothing copied: an all-zero element
  ASSERT_EQ(vexaSetPCEBin(instance_, one, &len), 0);
  vexaGetPCE(instance_, &p);
  EXPECT_EQ(p.element_instance_tag, 0);
}

TEST_F(Pce, InitReplacesAnInstalledRecord) {
  const PceRecord max = maximalRecord();
  ASSERT_EQ(vexaSetPCE(instance_, &max), 0);
  ASSERT_EQ(vexaReset(instance_), 0);
  EXPECT_EQ(getBin(), (std::vector<uint8_t>{0x04, 0xC4, 0x00, 0x00, 0x44, 0x00, 0x00}));
}

}  // namespace
