// The input copy that fills as the reader advances: a decode call copies
// what its frame reads, and the reader must see exactly what a complete
// copy of the caller's bytes shows, with the same refusals at their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "decoder.h"
#include "support/core_fixture.h"
#include "support/encoded_streams.h"
#include "syntax/syntax.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

class InputCopyTest : public vexa_test::CoreFixture {
 protected:
  InputCopyTest() : CoreFixture({1, 48000}) {}

  // Hands the bytes over as a decode call does, with bytes an earlier call
  // would have left everywhere in the input copy.
  void attach(const std::vector<uint8_t>& bytes) {
    std::memset(core_->input_copy, 0xA5, sizeof core_->input_copy);
    attachInput(core_, bytes.data(), int32_t(bytes.size()));
    resetBitReader(core_);
  }
};

// The bits n at bit position pos of bytes (zeros past their end).
uint32_t bitsAt(const std::vector<uint8_t>& bytes, int64_t pos, int32_t n) {
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i, ++pos) {
    const size_t byte = size_t(pos >> 3);
    const uint32_t bit = byte < bytes.size() ? (bytes[byte] >> (7 - (pos & 7))) & 1u : 0u;
    v = (v << 1) | bit;
  }
  return v;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// Reads of every width and peeks through all of a large input, from its
// start and from a frame whose header claims 7 bytes: every bit is the
// caller's, and the first read past the end is refused, as with the
// complete copy.
TEST_F(InputCopyTest, EveryReadSeesTheCallersBytes) {
  for (const bool adts_start : {false, true}) {
    SCOPED_TRACE(adts_start ? "ADTS header of 7 bytes first" : "no header");
    std::vector<uint8_t> bytes = randomBytes(60001, 5);
    if (adts_start) {
      const uint8_t header[7] = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0xFF, 0xFC};  // length 7
      std::memcpy(bytes.data(), header, sizeof header);
    }
    attach(bytes);
    std::mt19937 rng(9);
    const int64_t end = int64_t(bytes.size()) * 8;
    int64_t pos = 0;
    while (true) {
      const int32_t n = 1 + int32_t(rng() % 25);
      // (Peeks of more than 25 bits are made at byte positions only.)
      ASSERT_EQ(uint32_t(peekBits(core_, 25)), bitsAt(bytes, pos, 25)) << pos;
      if (pos + n > end) {
        EXPECT_EQ(readBits(core_, n), ERR_BUFFER_OVERRUN);
        EXPECT_EQ(core_->bit_reader.bit_position, pos);
        EXPECT_EQ(core_->bit_reader.overrun, 1);
        break;
      }
      ASSERT_EQ(uint32_t(readBits(core_, n)), bitsAt(bytes, pos, n)) << pos;
      pos += n;
    }
    // Zeros behind the caller's bytes, not what the copy held before.
    core_->bit_reader.bit_position = int32_t(end - 8);
    EXPECT_EQ(uint32_t(peekBits(core_, 32)), uint32_t(bytes.back()) << 24);
  }
}

// A position moved far ahead (as the spectral decoder's escapes and the
// element skips do) finds its bits too, by peek, by read and by skip.
TEST_F(InputCopyTest, JumpsAheadFindTheCallersBytes) {
  const std::vector<uint8_t> bytes = randomBytes(150000, 6);
  const int32_t targets[] = {100 * 8 + 3, 70000 * 8 + 1, 149990 * 8, 149992 * 8 + 7};
  for (const int32_t target : targets) {
    SCOPED_TRACE(target);
    attach(bytes);
    core_->bit_reader.bit_position = target;
    EXPECT_EQ(uint32_t(peekBits(core_, 25)), bitsAt(bytes, target, 25));
    attach(bytes);
    core_->bit_reader.bit_position = target;
    EXPECT_EQ(uint32_t(readBits(core_, 20)), bitsAt(bytes, target, 20));
    attach(bytes);
    core_->bit_reader.bit_position = target;
    EXPECT_TRUE(skipBits(core_, 25));
    EXPECT_EQ(uint32_t(readBits(core_, 7)), bitsAt(bytes, int64_t(target) + 25, 7));
  }
}

// Whole frames of real streams, with damage that makes frames read on into
// the frames behind them: the copy made on demand decodes every call as
// the complete copy does (result, bytes consumed, every sample).
TEST(InputCopyDecode, SameResultsAsTheCompleteCopy) {
  for (const char* name : {"stereo", "surround", "mono"}) {
    SCOPED_TRACE(name);
    const vexa_test::EncodedStream& s = vexa_test::encodedStream(name);
    std::vector<uint8_t> bytes;
    std::vector<size_t> offsets;
    for (const auto& f : s.frames) {
      offsets.push_back(bytes.size());
      bytes.insert(bytes.end(), f.begin(), f.end());
    }
    // Every other frame damaged: bits flipped, or a header whose
    // aac_frame_length says far fewer bytes than the block takes (the
    // reader then goes on past the bytes copied first).
    std::mt19937 rng(17);
    for (size_t i = 1; i < offsets.size(); i += 2) {
      uint8_t* frame = bytes.data() + offsets[i];
      const size_t length = s.frames[i].size();
      if (i % 4 == 1) {
        const uint32_t claimed = 7 + rng() % 16;
        frame[3] = uint8_t((frame[3] & ~3u) | (claimed >> 11));
        frame[4] = uint8_t(claimed >> 3);
        frame[5] = uint8_t((frame[5] & 0x1Fu) | ((claimed & 7u) << 5));
        continue;
      }
      for (int flips = 0; flips < 4; ++flips)
        frame[7 + rng() % (length - 7)] ^= uint8_t(1u << (rng() % 8));
    }

    DecoderInstance* on_demand = nullptr;
    DecoderInstance* complete = nullptr;
    for (DecoderInstance** inst : {&on_demand, &complete}) {
      ASSERT_EQ(vexaCreateInstance(inst), 0);
      int32_t ch = 0, bits = 16, rate = s.rate, adif = -1, adts = -1;
      ASSERT_EQ(vexaInit(*inst, &ch, &bits, &rate, &adif, &adts, bytes.data(),
                         int32_t(s.frames[0].size()), 0, 1, 0, 0, nullptr),
                0);
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
      SCOPED_TRACE(i);
      const int32_t size = int32_t(std::min(bytes.size() - offsets[i], size_t(kMaxInputBytes)));
      DecoderCore* a = on_demand->core;
      DecoderCore* b = complete->core;
      attachInput(a, bytes.data() + offsets[i], size);
      copyInput(b, bytes.data() + offsets[i], size);
      a->parse_only = b->parse_only = 0;
      int32_t consumed_a = 0, consumed_b = 0;
      const int32_t ra = decodeFrame(a, &consumed_a);
      const int32_t rb = decodeFrame(b, &consumed_b);
      ASSERT_EQ(ra, rb);
      ASSERT_EQ(consumed_a, consumed_b);
      ASSERT_EQ(a->frame_channels, b->frame_channels);
      for (int32_t c = 0; c < a->frame_channels; ++c)
        ASSERT_EQ(std::memcmp(a->time_buffer[c], b->time_buffer[c], sizeof a->time_buffer[c]), 0)
            << "slot " << c;
    }
    vexaReleaseInstance(&on_demand);
    vexaReleaseInstance(&complete);
  }
}

}  // namespace
