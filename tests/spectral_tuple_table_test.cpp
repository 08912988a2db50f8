// The fast path's form of the spectral codebooks against the codebook
// tables themselves (the tuple's lanes, and its powers 4/3 against
// pow43Table), and its sign masks against the rule that the sign
// bits follow the codeword, one per non-zero value of an unsigned book in
// order, a 1 negating.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tables/tables.h"

namespace {

bool isUnsigned(int cb) { return cb == 3 || cb == 4 || cb >= 7; }

TEST(SpectralTupleTable, SameEntriesAsTheCodebooks) {
  for (int cb = 1; cb <= 11; ++cb) {
    const int dim = cb <= 4 ? 4 : 2;
    for (int i = 0; i < vexa::spectralCodeTableSize[cb]; ++i) {
      const vexa::SpectralCodeEntry& code = vexa::spectralCodeTable[cb][i];
      const uint16_t code16 = vexa::spectralTupleCodes[cb][i];
      const int tuple = code16 >> vexa::kTupleLengthBits;
      const int bits = code16 & ((1 << vexa::kTupleLengthBits) - 1);
      const vexa::SpectralTupleSigns& signs = vexa::spectralTupleSigns[cb][tuple];
      SCOPED_TRACE(::testing::Message() << "book " << cb << " entry " << i);
      const int16_t* values = vexa::spectralTupleLanes[cb][tuple];
      const float* powers = vexa::spectralTuplePowers[cb][tuple];
      int lanes = 0, escape = 0;
      for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(values[j], j < dim ? code.values[j] : 0);
        const float power = vexa::pow43Table[std::abs(values[j])];
        ASSERT_EQ(powers[j], values[j] < 0 ? -power : power);
        ASSERT_FALSE(std::signbit(powers[j]) && values[j] == 0);
        if (j < dim && isUnsigned(cb) && code.values[j] != 0) lanes |= 1 << j;
        if (cb == 11 && j < dim && std::abs(code.values[j]) == 16) escape = 1;
      }
      ASSERT_EQ(signs.lanes, lanes);
      const int sign_bits = __builtin_popcount(unsigned(lanes));
      ASSERT_EQ(bits, code.length + sign_bits);
      ASSERT_EQ(signs.code_bits, code.length);
      ASSERT_EQ(signs.escape, escape);
    }
    const int powers_row =
        int(reinterpret_cast<std::uintptr_t>(vexa::spectralTuplePowers[cb]) % 16);
    EXPECT_EQ(powers_row, 0) << "book " << cb;  // read as aligned vectors
  }
}

TEST(SpectralTupleTable, SignMasks) {
  for (int lanes = 0; lanes < 16; ++lanes) {
    for (int bits = 0; bits < 16; ++bits) {
      int next = 3;  // the first sign bit is the top one of the four
      for (int j = 0; j < 4; ++j) {
        int expected = 0;
        if (lanes >> j & 1) expected = (bits >> next--) & 1 ? -1 : 0;
        EXPECT_EQ(vexa::spectralSignMasks[(lanes << 4) | bits][j], expected)
            << "lanes " << lanes << " bits " << bits << " lane " << j;
      }
    }
  }
}

}  // namespace
