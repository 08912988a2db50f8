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
// all books stay in the cache: the tuple as an index into the book's
// signs, lanes and powers (bits 0-8) and the code length plus the tuple's
// sign bits (bits 9-15); see spectral_tuple_tables.cpp.
constexpr int32_t kTupleIndexBits = 9;
extern const uint16_t* const spectralTupleCodes[12];  // [1..11]
struct SpectralTupleSigns {
  uint8_t lanes;   // bit j: lane j takes a sign bit (unsigned books, non-zero)
  uint8_t count;   // how many sign bits follow the codeword
  uint8_t escape;  // 1: a lane holds the escape magnitude 16 (book 11)
  uint8_t unused;
};
extern const SpectralTupleSigns* const spectralTupleSigns[12];  // [1..11], by tuple
// The values of each tuple of a book as 16-bit lanes (0 beyond a pair),
// and their powers 4/3 as single-precision lanes, negative for the
// negative values of a signed book (16-byte aligned rows).
extern const int16_t (*const spectralTupleLanes[12])[4];  // [1..11]
extern const float (*const spectralTuplePowers[12])[4];   // [1..11]
// By (sign_lanes << 4) | the next four bits: -1 in each lane to negate.
extern const int16_t spectralSignMasks[256][4];

// ---- Inverse quantisation ---------------------------------------------

extern const float pow43Table[2048];      // i^(4/3)
extern const double scaleGainTable[2048];  // 2^(0.25 (i - 100))

// ---- Filterbank ---------------------------------------------------------

// Whole symmetric windows: [0] sine, [1] Kaiser-Bessel derived.
alignas(16) extern const float longWindows[2][2048];
alignas(16) extern const float shortWindows[2][256];

// Inverse MDCT tables for N = 2048 (Q = 512) and N = 256 (Q = 64).
// Stage factors are indexed 1 .. Q-1 (entry 0 is unused); the quad tables
// hold every stage factor four times in a row, for four-lane loads.
extern const float imdctStageFactorsLong[512];
extern const float imdctPairFactorsLong[512];
extern const int16_t imdctOutputOrderLong[512];
extern const float imdctPostSinLong[512];
extern const float imdctPostCosLong[512];
alignas(16) extern const float imdctStageFactorsQuadLong[512 * 4];
// For the vector kernels: stage m = 2 factors in block order, and for each
// output place r the pair j with imdctOutputOrder[j] = r and its factor.
alignas(16) extern const float imdctStage2FactorsLong[256];
extern const int16_t imdctPairOfOutputLong[512];
alignas(16) extern const float imdctPairFactorsByOutputLong[512];

extern const float imdctStageFactorsShort[64];
extern const float imdctPairFactorsShort[64];
extern const int16_t imdctOutputOrderShort[64];
extern const float imdctPostSinShort[64];
extern const float imdctPostCosShort[64];
alignas(16) extern const float imdctStageFactorsQuadShort[64 * 4];
// For the vector kernels: stage m = 2 factors in block order, and for each
// output place r the pair j with imdctOutputOrder[j] = r and its factor.
alignas(16) extern const float imdctStage2FactorsShort[32];
extern const int16_t imdctPairOfOutputShort[64];
alignas(16) extern const float imdctPairFactorsByOutputShort[64];

// ---- Matrix downmix -------------------------------------------------------

extern const float matrixMixdownTable[4];

}  // namespace vexa
