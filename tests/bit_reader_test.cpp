// The input bit reader: MSB-first reads, the position limit, and the rule
// that no read passes the caller's bytes.
#include "bitstream/bit_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/setup.h"
#include "support/core_fixture.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

class BitReaderTest : public vexa_test::CoreFixture {
 protected:
  BitReaderTest() : CoreFixture({1, 48000}) {}
};

TEST_F(BitReaderTest, ReadsMostSignificantBitFirst) {
  load({0xA5, 0x0F, 0x00, 0x00});
  EXPECT_EQ(readBits(core_, 4), 10);
  EXPECT_EQ(readBits(core_, 8), 0x50);
  EXPECT_EQ(readBit(core_), 1);
  EXPECT_EQ(core_->bit_reader.bit_position, 13);
  byteAlign(core_);
  EXPECT_EQ(core_->bit_reader.bit_position, 16);
  byteAlign(core_);  // already aligned
  EXPECT_EQ(core_->bit_reader.bit_position, 16);
}

TEST_F(BitReaderTest, PeekDoesNotMove) {
  load({0xFF, 0xF1, 0x41, 0x44});
  EXPECT_EQ(peekBits(core_, 12), 0xFFF);
  EXPECT_EQ(core_->bit_reader.bit_position, 0);
  EXPECT_EQ(uint32_t(peekBits(core_, 32)), 0xFFF14144u);
  EXPECT_TRUE(skipBits(core_, 12));
  EXPECT_EQ(peekBits(core_, 4), 1);
}

TEST_F(BitReaderTest, WidestReadAtEveryBitOffset) {
  std::vector<uint8_t> bytes(8);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0x5A ^ (i * 37));
  for (int offset = 0; offset < 8; ++offset) {
    load(bytes);
    ASSERT_TRUE(skipBits(core_, offset));
    uint64_t all = 0;
    for (uint8_t b : bytes) all = (all << 8) | b;
    const int32_t expected = int32_t((all >> (64 - offset - 25)) & 0x1FFFFFF);
    EXPECT_EQ(readBits(core_, 25), expected) << offset;
  }
}

TEST_F(BitReaderTest, PositionLimit) {
  std::vector<uint8_t> bytes(196612, 0);
  bytes[196608] = 0x12;
  bytes[196609] = 0x34;
  load(bytes);
  core_->bit_reader.bit_position = 1572864;
  EXPECT_EQ(readBits(core_, 16), 0x1234);
  EXPECT_EQ(readBits(core_, 1), int32_t(0x80000009));
  EXPECT_EQ(readBit(core_), int32_t(0x80000009));
  EXPECT_EQ(peekBits(core_, 12), int32_t(0x80000009));
  EXPECT_EQ(core_->bit_reader.bit_position, 1572880);
}

TEST_F(BitReaderTest, NoReadPassesTheCallersBytes) {
  // Leave stale bytes in the input copy, then supply fewer.
  load(std::vector<uint8_t>(16, 0xFF));
  load({0xAB, 0xCD});
  EXPECT_EQ(readBits(core_, 12), 0xABC);
  EXPECT_EQ(readBits(core_, 5), ERR_BUFFER_OVERRUN);  // 17 bits > 16 supplied
  EXPECT_EQ(core_->bit_reader.bit_position, 12);
  EXPECT_FALSE(skipBits(core_, 5));
  EXPECT_EQ(peekBits(core_, 16), 0xD000);  // zeros behind, not the stale 0xFF
  EXPECT_EQ(readBits(core_, 4), 0xD);
  EXPECT_EQ(readBit(core_), ERR_BUFFER_OVERRUN);
  EXPECT_EQ(core_->bit_reader.bit_position, 16);
}

}  // namespace
