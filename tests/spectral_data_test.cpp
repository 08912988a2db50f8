// spectral_data: Huffman decoding of the quantised spectrum into x_quant.
// Streams are built with the test Huffman writer (from the codeword lists in
// data/tables/) or bit by bit from the standard's codewords.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "core/result_codes.h"
#include "support/bit_writer.h"
#include "support/huffman_writer.h"
#include "support/spectrum_fixture.h"
#include "syntax/syntax.h"

using namespace vexa;
using vexa_test::BitWriter;

namespace {

int tupleSize(int cb) { return cb <= 4 ? 4 : 2; }
bool isUnsignedBook(int cb) { return !(cb == 1 || cb == 2 || cb == 5 || cb == 6); }

// The value stored in x_quant for a decoded value: its low 16 bits as a
// two's-complement number.
int16_t stored16(int64_t v) {
  const int64_t low = ((v % 65536) + 65536) % 65536;
  return int16_t(low >= 32768 ? low - 65536 : low);
}

class SpectralDataTest : public vexa_test::SpectrumFixture {
 protected:
  // Long window, one section of codebook cb over the bands [0, bands).
  void oneLongSection(int cb, int32_t bands) {
    setLongWindow(bands);
    addSection(0, cb, 0, bands);
  }
  void expectXQuant(const std::vector<int>& expected) {
    for (size_t i = 0; i < 1024; ++i) {
      const int want = i < expected.size() ? expected[i] : 0;
      ASSERT_EQ(core_->x_quant[i], want) << "position " << i;
    }
  }
};

// ---- Round trips ---------------------------------------------------------

// Every codeword of the book once (in random order, with random signs for
// the unsigned books and random escapes for book 11), then random tuples up
// to 1024 lines; decoded values and consumed bits must match what was
// written.
class SpectralRoundTrip : public SpectralDataTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpectralRoundTrip, EveryCodewordAndRandomTuples) {
  const int cb = GetParam();
  const int n = tupleSize(cb);
  const int max = vexa_test::spectralBookMaxValue(cb);
  const bool is_unsigned = isUnsignedBook(cb);
  std::mt19937 rng(uint32_t(1000 + cb));

  // All table tuples: magnitudes 0..max (unsigned) or values -max..max.
  const int lo = is_unsigned ? 0 : -max;
  const int span = max - lo + 1;
  int combos = 1;
  for (int i = 0; i < n; ++i) combos *= span;
  std::vector<std::vector<int>> tuples;
  for (int c = 0; c < combos; ++c) {
    std::vector<int> t(static_cast<size_t>(n), 0);
    for (int i = n - 1, r = c; i >= 0; --i, r /= span) t[size_t(i)] = lo + r % span;
    tuples.push_back(t);
  }
  std::shuffle(tuples.begin(), tuples.end(), rng);
  std::uniform_int_distribution<int> any(lo, max);
  while (int(tuples.size()) * n < 1024) {
    std::vector<int> t(static_cast<size_t>(n), 0);
    for (int& v : t) v = any(rng);
    tuples.push_back(t);
  }
  tuples.resize(size_t(1024 / n));

  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> escape(16, 8191);
  std::uniform_int_distribution<int> big_escape(8192, 32767);
  BitWriter w;
  std::vector<int> expected;
  for (auto& t : tuples) {
    for (int& v : t) {
      if (cb == 11 && v == 16) v = coin(rng) ? escape(rng) : big_escape(rng);
      if (is_unsigned && coin(rng)) v = -v;
      expected.push_back(v);
    }
    vexa_test::writeSpectralTuple(w, cb, t.data());
  }
  w.put(0x5A, 8);  // trailing bits that must stay unread
  loadBits(w);
  oneLongSection(cb, 49);

  EXPECT_EQ(spectral_data(core_), 0);
  expectXQuant(expected);
  EXPECT_EQ(bitPosition(), int32_t(w.bitCount()) - 8);
}

INSTANTIATE_TEST_SUITE_P(AllBooks, SpectralRoundTrip, ::testing::Range(1, 12),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return "Book" + std::to_string(p.param);
                         });

// ---- Single codewords written bit by bit ----------------------------------

struct CodewordCase {
  const char* name;
  int cb;
  const char* bits;  // codeword, sign and escape bits as transmitted
  std::vector<int> values;
};

class SpectralCodeword : public SpectralDataTest,
                         public ::testing::WithParamInterface<CodewordCase> {};

TEST_P(SpectralCodeword, DecodesValuesAndConsumesExactlyTheBits) {
  const CodewordCase& c = GetParam();
  BitWriter w;
  w.putCode(c.bits);
  const int32_t length = int32_t(w.bitCount());
  w.put(0xFFFFFFFFu, 32);  // the following bits must not be read
  loadBits(w);
  // Band 0 of the long window holds 4 lines: one quadruple; for the pair
  // books it is narrowed to 2 lines, one pair.
  oneLongSection(c.cb, 1);
  if (tupleSize(c.cb) == 2) cs_->sect_sfb_offset[0][1] = 2;
  EXPECT_EQ(spectral_data(core_), 0);
  for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(core_->x_quant[i], c.values[i]) << i;
  for (size_t i = c.values.size(); i < 1024; ++i) ASSERT_EQ(core_->x_quant[i], 0) << i;
  EXPECT_EQ(bitPosition(), length);
}

const CodewordCase kCodewordCases[] = {
    {"Book1OneBitZero", 1, "0", {0, 0, 0, 0}},
    {"Book1TenBit", 1, "1111110000", {-1, -1, 0, 1}},
    {"Book1ElevenBitSecondLevel", 1, "11111111000", {-1, -1, -1, -1}},
    {"Book5ThirteenBit", 5, "1111111111111", {-4, -4}},
    // (1, 1) of book 7, codeword 1100, then sign bits 1 and 0.
    {"Book7SignBits", 7, "110010", {-1, 1}},
    // (16, 3) of book 11: sign bits 1, 0; escape prefix 0, word 0101: 16 + 5.
    {"Book11EscapeExample",
     11,
     "10010110"
     "10"
     "0"
     "0101",
     {-21, 3}},
    // (16, 0): eight 1 bits, a 0, then twelve bits w give 4096 + w.
    {"Book11EscapeTwelveBitsZero",
     11,
     "111000010"
     "0"
     "111111110"
     "000000000000",
     {4096, 0}},
    {"Book11EscapeTwelveBitsMax",
     11,
     "111000010"
     "1"
     "111111110"
     "111111111111",
     {-8191, 0}},
    {"Book11EscapeTwelveBits",
     11,
     "111000010"
     "0"
     "111111110"
     "101010101010",
     {4096 + 0xAAA, 0}},
    // (0, 0) of book 11 reads no sign bit.
    {"Book11ZeroPair", 11, "0000", {0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpectralCodeword, ::testing::ValuesIn(kCodewordCases),
                         [](const ::testing::TestParamInfo<CodewordCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(SpectralDataTest, WriterProducesTheStandardsEscapeBits) {
  const int values[2] = {-21, 3};
  BitWriter written, by_hand;
  vexa_test::writeSpectralTuple(written, 11, values);
  by_hand.putCode(
      "10010110"
      "10"
      "0"
      "0101");
  EXPECT_EQ(written.bitCount(), by_hand.bitCount());
  EXPECT_EQ(written.bytes(), by_hand.bytes());
}

// ---- Long escape prefixes ---------------------------------------------------

// (16, 0) of book 11 with the sign bit s, `ones` prefix ones (E = 4 + ones)
// and an E-bit word given as a 64-bit value (E <= 64).
struct EscapeCase {
  int ones;
  uint64_t word;
  bool negative;
};

class SpectralLongEscape : public SpectralDataTest,
                           public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(SpectralLongEscape, ConsumesAllBitsAndStoresLow16BitsOfTheMagnitude) {
  const EscapeCase& c = GetParam();
  const int e = 4 + c.ones;
  BitWriter w;
  w.putCode("111000010");
  w.putBit(c.negative ? 1 : 0);
  for (int i = 0; i < c.ones; ++i) w.putBit(1);
  w.putBit(0);
  for (int i = e - 1; i >= 0; --i) w.putBit(uint32_t(c.word >> i) & 1u);
  const int32_t length = int32_t(w.bitCount());
  w.putCode("0000");  // the second pair of the band: (0, 0)
  loadBits(w);
  oneLongSection(11, 1);

  EXPECT_EQ(spectral_data(core_), 0);
  // 2^E + w, of which only the low 16 bits reach the 16-bit value.
  const uint64_t power = e < 64 ? uint64_t(1) << e : 0;
  const int64_t magnitude_low16 = int64_t((power + c.word) & 0xFFFF);
  EXPECT_EQ(core_->x_quant[0], stored16(c.negative ? -magnitude_low16 : magnitude_low16));
  EXPECT_EQ(core_->x_quant[1], 0);
  EXPECT_EQ(bitPosition(), length + 4);
}

const EscapeCase kEscapeCases[] = {
    {11, 0x3FFF, false},                                   // 2^15 + 0x3FFF = 49151: wraps
    {20, 0x123456, false},                                 // E = 24: one 24-bit read
    {20, 0x123456, true},         {21, 0x1ABCDEF, false},  // E = 25: the reader's widest read
    {22, 0x2ABCDEF, true},                                 // E = 26: two reads
    {27, 0x7FFFFFFF, false},                               // E = 31
    {28, 0xFFFFFFFF, true},                                // E = 32: 2^E contributes nothing
    {40, 0xFEDCBA9876ull, false},                          // E = 44
    {40, 0xFFFFFFFFFFFull, true},
};

INSTANTIATE_TEST_SUITE_P(Prefixes, SpectralLongEscape, ::testing::ValuesIn(kEscapeCases));

TEST_F(SpectralDataTest, WriterEscapesLargeMagnitudesRoundTrip) {
  // Magnitudes beyond the standard's 13-bit escapes take longer prefixes;
  // values are stored modulo 2^16.
  const int magnitudes[] = {16,    31,    32,    8191,      8192,          32767,
                            32768, 40000, 65535, 65536 + 7, (1 << 20) + 5, 2147483647};
  BitWriter w;
  std::vector<int> expected;
  for (int m : magnitudes) {
    const int pair[2] = {-m, 1};
    vexa_test::writeSpectralTuple(w, 11, pair);
    expected.push_back(stored16(-int64_t(m)));
    expected.push_back(1);
  }
  while (expected.size() < 1024) {
    const int pair[2] = {0, 0};
    vexa_test::writeSpectralTuple(w, 11, pair);
    expected.push_back(0);
    expected.push_back(0);
  }
  loadBits(w);
  oneLongSection(11, 49);
  EXPECT_EQ(spectral_data(core_), 0);
  expectXQuant(expected);
  EXPECT_EQ(bitPosition(), int32_t(w.bitCount()));
}

// ---- Sections -----------------------------------------------------------------

TEST_F(SpectralDataTest, ZeroNoiseAndIntensitySectionsReadNothing) {
  const std::vector<uint8_t> bytes(64, 0xA7);
  loadBytes(bytes, 64);
  setLongWindow(49);
  addSection(0, ZERO_HCB, 0, 10);
  addSection(0, NOISE_HCB, 10, 20);
  addSection(0, INTENSITY_HCB2, 20, 30);
  addSection(0, INTENSITY_HCB, 30, 49);
  for (auto& v : core_->x_quant) v = 77;  // left from an earlier channel
  EXPECT_EQ(spectral_data(core_), 0);
  expectXQuant({});
  EXPECT_EQ(bitPosition(), 0);
}

TEST_F(SpectralDataTest, CodedSectionAfterSkippedBandsLandsAtItsOffset) {
  // Bands 0..9 (lines 0..39) zero, band 10 (40..47) noise, band 11
  // (48..55) of book 5.
  BitWriter w;
  const int pairs[4][2] = {{1, -2}, {3, 4}, {-4, 0}, {0, 1}};
  for (const auto& p : pairs) vexa_test::writeSpectralTuple(w, 5, p);
  loadBits(w);
  setLongWindow(12);
  addSection(0, ZERO_HCB, 0, 10);
  addSection(0, NOISE_HCB, 10, 11);
  addSection(0, 5, 11, 12);
  EXPECT_EQ(spectral_data(core_), 0);
  std::vector<int> expected(48, 0);
  for (const auto& p : pairs) expected.insert(expected.end(), {p[0], p[1]});
  expectXQuant(expected);
  EXPECT_EQ(bitPosition(), int32_t(w.bitCount()));
}

// num_sec of 119 is decoded; 120 is refused, after the groups before it.
TEST_F(SpectralDataTest, SectionCountLimit) {
  for (int32_t sections : {119, 120}) {
    SCOPED_TRACE(sections);
    // Book 1: group 0 has one quadruple (band 0 of one window), group 1
    // seven (band 0 of seven windows).
    BitWriter w;
    w.putCode("1111110000");  // (-1, -1, 0, 1)
    w.putCode("1111110000");
    for (int i = 0; i < 6; ++i) w.putCode("0");  // (0, 0, 0, 0)
    loadBits(w);
    setShortWindows({1, 7}, 1);
    addSection(0, 1, 0, 1);
    for (int32_t k = 0; k < sections - 1; ++k) addSection(1, ZERO_HCB, 0, 0);
    addSection(1, 1, 0, 1);
    const int32_t result = spectral_data(core_);
    EXPECT_EQ(core_->x_quant[0], -1);
    EXPECT_EQ(core_->x_quant[3], 1);
    if (sections == 119) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(core_->x_quant[128], -1);
      EXPECT_EQ(core_->x_quant[131], 1);
      EXPECT_EQ(bitPosition(), 26);
    } else {
      EXPECT_EQ(result, ERR_OUT_OF_RANGE);
      EXPECT_EQ(core_->x_quant[128], 0);
      EXPECT_EQ(bitPosition(), 10);
    }
  }
}

TEST_F(SpectralDataTest, GroupedShortWindowsStartAtTheirGroupBase) {
  // Groups of 3, 1 and 4 windows start at 0, 384 and 512. Each group codes
  // band 0 (4 lines per window) with book 2; the rest is zero.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-1, 1);
  const std::vector<int32_t> lengths = {3, 1, 4};
  setShortWindows(lengths, 14);
  BitWriter w;
  std::vector<int> expected(1024, 0);
  int32_t base = 0;
  for (int32_t g = 0; g < 3; ++g) {
    addSection(g, 2, 0, 1);
    addSection(g, ZERO_HCB, 1, 14);
    for (int32_t i = 0; i < 4 * lengths[size_t(g)]; i += 4) {
      int quad[4];
      for (int j = 0; j < 4; ++j) expected[size_t(base + i + j)] = quad[j] = value(rng);
      vexa_test::writeSpectralTuple(w, 2, quad);
    }
    base += 128 * lengths[size_t(g)];
  }
  EXPECT_EQ(base, 1024);
  loadBits(w);
  EXPECT_EQ(spectral_data(core_), 0);
  expectXQuant(expected);
  EXPECT_EQ(bitPosition(), int32_t(w.bitCount()));
  EXPECT_EQ(cs_->sect_sfb_offset[0][14], 384);
}

TEST_F(SpectralDataTest, SectionsBeyondTheGroupNeverWriteOutsideIt) {
  // A section whose offsets claim more lines than the group holds (only a
  // malformed layout can) is cut at the end of x_quant: of the 1000 book-1
  // quadruples it claims, 256 are decoded (one-bit codewords 0).
  const std::vector<uint8_t> bytes(4096, 0x00);
  loadBytes(bytes, int32_t(bytes.size()));
  setLongWindow(1);
  cs_->sect_sfb_offset[0][1] = 4000;
  addSection(0, 1, 0, 1);
  EXPECT_EQ(spectral_data(core_), 0);
  EXPECT_EQ(bitPosition(), 256);
}

// ---- Overrun ------------------------------------------------------------------

// Book 7 over bands 0..2 (12 lines, 6 pairs); the caller supplies `bytes`
// bytes of the written pairs. Codewords: (0, 0) "0", (1, 1) "1100",
// (7, 7) "111111111111", each non-zero value followed by its sign bit.
struct OverrunCase {
  const char* name;
  std::vector<std::vector<int>> pairs;
  int32_t bytes;
  std::vector<int> values;  // x_quant after decoding
  int32_t position;         // bits consumed
};

class SpectralOverrun : public SpectralDataTest,
                        public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(SpectralOverrun, ReadsPastTheCallersBytesConsumeNothing) {
  const OverrunCase& c = GetParam();
  BitWriter w;
  for (const auto& p : c.pairs) vexa_test::writeSpectralTuple(w, 7, p.data());
  loadBytes(w.bytes(), c.bytes);
  oneLongSection(7, 3);
  EXPECT_EQ(spectral_data(core_), 0);
  expectXQuant(c.values);
  EXPECT_EQ(bitPosition(), c.position);
}

const OverrunCase kOverrunCases[] = {
    // 6 + 1 + 1 bits fill the byte; the three pairs after it find no bits.
    {"EndsAtTheLastByte", {{1, -1}, {0, 0}, {0, 0}}, 1, {1, -1, 0, 0, 0, 0}, 8},
    // The 12-bit codeword does not fit into one byte; every later pair
    // peeks at the same position and fails the same way.
    {"CodewordCutOff", {{7, 7}, {0, 0}}, 1, {}, 0},
    // The codeword of the fifth pair ends at the byte's end, its sign bits
    // lie beyond: the magnitudes stay.
    {"SignBitsCutOff",
     {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {-1, -1}},
     1,
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
     8},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpectralOverrun, ::testing::ValuesIn(kOverrunCases),
                         [](const ::testing::TestParamInfo<OverrunCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(SpectralDataTest, EscapePastTheCallersBytesKeepsSixteen) {
  // (16, 0) of book 11 with its sign bit in the caller's bytes; the escape
  // prefix runs past them.
  BitWriter w;
  w.putCode(
      "111000010"
      "1"
      "111111");  // 16 bits
  w.putCode("1111111111111111");
  loadBytes(w.bytes(), 2);
  oneLongSection(11, 1);
  EXPECT_EQ(spectral_data(core_), 0);
  EXPECT_EQ(core_->x_quant[0], -16);
  EXPECT_EQ(core_->x_quant[1], 0);
  EXPECT_EQ(bitPosition(), 16);  // codeword, sign and the prefix bits that were there
}

TEST_F(SpectralDataTest, PastTheReadLimitNothingIsLookedUp) {
  std::vector<uint8_t> bytes(size_t(kInputCopyBytes), 0xFF);
  loadBytes(bytes, kMaxInputBytes);
  core_->bit_reader.bit_position = kBitReadLimit + 1;
  oneLongSection(3, 49);
  EXPECT_EQ(spectral_data(core_), 0);
  expectXQuant({});
  EXPECT_EQ(bitPosition(), kBitReadLimit + 1);
}

}  // namespace
