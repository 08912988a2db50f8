// Constant tables, read-only and shared by all instances. Most of them are
// written by scripts/gen_tables.py from the data in data/tables/ and from
// their mathematical definitions; the generated sources are committed.
#pragma once

#include <cstdint>

namespace vexa {

// ---- Sampling rates (ISO/IEC 14496-3 sampling_frequency_index) ---------

struct RateRow {
  int32_t rate;         // nominal rate of the index
  int32_t lower_bound;  // lowest rate mapped to the index
};
extern const RateRow rateTable[12];

// Index for a rate: the first row whose lower bound is not above the rate.
int32_t samplingIndexForRate(int32_t sample_rate);

// ---- Scalefactor bands ------------------------------------------------

extern const int32_t numSwbLong[12];
extern const int32_t numSwbShort[12];
// Band offsets, num_swb + 1 entries used (0 .. 1024 or 0 .. 128).
extern const int16_t swbOffsetLong[12][52];
extern const int16_t swbOffsetShort[12][16];
// The band of lines 4q .. 4q + 3 of a long window.
extern const uint8_t longBandOfQuad[12][256];
// Short windows: the place and band of each quad of a window group in
// grouped order, per band layout (shortLayoutOfRate) from entry
// shortGroupQuadStart(G) on for a group of G windows: window * 128 + line
// in bits 0-9, the band above.
constexpr int32_t shortGroupQuadStart(int32_t group_length) {
  return 16 * group_length * (group_length - 1);  // 32 quads a window
}
constexpr int32_t kShortLayouts = 5;
constexpr int32_t kShortGroupQuads = shortGroupQuadStart(9);  // all lengths 1 to 8
extern const uint8_t shortLayoutOfRate[12];
extern const uint16_t shortGroupQuads[kShortLayouts][kShortGroupQuads];
constexpr int32_t kShortQuadPlaceBits = 10;

// TNS_MAX_BANDS per index: Main/LC long, Main/LC short, SSR long, SSR short.
extern const int32_t tnsMaxBands[12][4];

// ---- Huffman codebooks --------------------------------------------------

// Scalefactor codebook, sorted by code length, then codeword.
struct ScalefactorCode {
  int32_t length;
  uint32_t codeword;
  int32_t index;  // 0..120; the decoded difference is index - 60
};
extern const ScalefactorCode scalefactorCodeTable[121];
// The same codebook for decoding by lookup: a 19-bit peek w (the longest
// codeword) indexes entry w >> 10; an entry with length 0 leads to entry
// value + the sub_bits bits that follow the first 9.
struct ScalefactorLookup {
  uint8_t length;    // code length, or 0 for a second-level reference
  uint8_t sub_bits;  // second-level index width
  uint16_t value;    // index 0..120, or the second level's first entry
};
constexpr int32_t kScalefactorLookupSize = 1554;
extern const ScalefactorLookup scalefactorLookup[kScalefactorLookupSize];

// Two-level lookup tables of the spectral codebooks 1..11: a 9-bit first
// level and a second level indexed by the full N-bit peek plus an offset.
struct SpectralCodeEntry {
  int32_t length;    // code length in bits
  int8_t values[4];  // quadruple, or pair in [0], [1]
};
struct SpectralCodeParams {
  int32_t N;       // longest code length, the peek width
  int32_t T;       // first 9-bit prefix that goes to the second level
  int32_t offset;  // second-level index = N-bit peek + offset
};
extern const SpectralCodeEntry* const spectralCodeTable[12];  // [1..11]
extern const int32_t spectralCodeTableSize[12];               // entries per book
extern const SpectralCodeParams spectralCodeParams[12];       // [1..11]

// The spectral tables for the decoder's fast path (generated from the same
// codebooks): entry i of spectralTupleCodes[cb] describes entry i of
// spectralCodeTable[cb] in 16 bits, small enough that the first levels of
// all books stay in the cache: the code length plus the tuple's sign bits
// (bits 0-5, so that a 64-bit shift by the code takes them alone) and the
// tuple as an index into the book's signs, lanes and powers (bits 6-14);
// see spectral_tuple_tables.cpp.
constexpr int32_t kTupleLengthBits = 6;
extern const uint16_t* const spectralTupleCodes[12];  // [1..11]
// Four bytes an entry, so that a tuple indexes it by a scaled address.
struct alignas(4) SpectralTupleSigns {
  uint8_t lanes;      // bit j: lane j takes a sign bit (unsigned books, non-zero)
  uint8_t escape;     // 1: a lane holds the escape magnitude 16 (book 11)
  uint8_t code_bits;  // the codeword's length, the sign bits not counted
};
static_assert(sizeof(SpectralTupleSigns) == 4, "one scaled load per tuple");
extern const SpectralTupleSigns* const spectralTupleSigns[12];  // [1..11], by tuple
// The values of each tuple of a book as 16-bit lanes (0 beyond a pair),
// and their powers 4/3 as single-precision lanes, negative for the
// negative values of a signed book (16-byte aligned rows).
extern const int16_t (*const spectralTupleLanes[12])[4];  // [1..11]
extern const float (*const spectralTuplePowers[12])[4];   // [1..11]
// By (sign_lanes << 4) | the next four bits: -1 in each lane to negate.
extern const int16_t spectralSignMasks[256][4];

// ---- Inverse quantisation ---------------------------------------------

extern const float pow43Table[2048];       // i^(4/3)
extern const double scaleGainTable[2048];  // 2^(0.25 (i - 100))
// scaleGainTable rounded to single precision, for the scalefactors whose
// gain stays below infinity there (0 to 611).
constexpr int32_t kFiniteBandGains = 612;
extern const float bandGainTable[kFiniteBandGains];

// ---- Filterbank ---------------------------------------------------------

// Whole symmetric windows: [0] sine, [1] Kaiser-Bessel derived.
alignas(16) extern const float longWindows[2][2048];
alignas(16) extern const float shortWindows[2][256];

// Inverse MDCT tables for N = 2048 (Q = 512) and N = 256 (Q = 64), in rows
// of sixteen values: the cosines of eight lanes, then their sines (see
// tools/imdct_fft.h). Rotations of point p by pi (8p + 1) / 4N before and
// (times 2/N) after the FFT; the twist of row r, lane l by 2 pi l r / Q
// between its two DFT passes; for the long kernel the twist 2 pi b g / 64
// inside its 64-point DFT, as cos, sin pairs at 2 (8 b + g).
alignas(32) extern const float imdctPreRotationLong[1024];
alignas(32) extern const float imdctPostRotationLong[1024];
alignas(32) extern const float imdctLaneTwistLong[1024];
extern const float imdctRowTwistLong[128];
alignas(32) extern const float imdctPreRotationShort[128];
alignas(32) extern const float imdctPostRotationShort[128];
alignas(32) extern const float imdctLaneTwistShort[128];

// ---- Matrix downmix -------------------------------------------------------

extern const float matrixMixdownTable[4];

}  // namespace vexa
