// The constant tables checked against the standard's codeword lists in
// data/tables/ and against their mathematical definitions, each computed
// here independently of scripts/gen_tables.py.
#include "tables/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vexa;

namespace {

const double kPi = 3.14159265358979323846;

std::vector<std::vector<std::string>> readRecords(const std::string& name) {
  std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/data/tables/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::vector<std::vector<std::string>> records;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> rec;
    std::string f;
    while (fields >> f) rec.push_back(f);
    if (!rec.empty()) records.push_back(rec);
  }
  return records;
}

// Distance in single-precision steps (both values finite, same sign).
int64_t ulpDistance(float a, float b) {
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  return std::llabs(int64_t(ia) - int64_t(ib));
}

// ---- Spectral Huffman lookup tables -----------------------------------------

struct BookCase {
  int32_t cb, N, T, offset, entries, lines, values;
};
const BookCase kBooks[] = {
    {1, 11, 504, -1512, 536, 81, 4},    {2, 9, 512, 0, 512, 81, 4},
    {3, 16, 501, -63627, 1909, 81, 4},  {4, 12, 502, -3514, 582, 81, 4},
    {5, 13, 500, -7500, 692, 81, 2},    {6, 11, 507, -1521, 527, 81, 2},
    {7, 12, 502, -3514, 582, 64, 2},    {8, 10, 510, -510, 514, 64, 2},
    {9, 15, 487, -30681, 2087, 169, 2}, {10, 12, 485, -3395, 701, 169, 2},
    {11, 12, 453, -3171, 925, 289, 2},
};

TEST(SpectralCodeTables, ParametersOfEveryBook) {
  for (const BookCase& b : kBooks) {
    SCOPED_TRACE(b.cb);
    EXPECT_EQ(spectralCodeParams[b.cb].N, b.N);
    EXPECT_EQ(spectralCodeParams[b.cb].T, b.T);
    EXPECT_EQ(spectralCodeParams[b.cb].offset, b.offset);
    EXPECT_EQ(spectralCodeTableSize[b.cb], b.entries);
    EXPECT_EQ(spectralCodeTableSize[b.cb], (1 << b.N) + b.offset);
    EXPECT_NE(spectralCodeTable[b.cb], nullptr);
  }
}

// Two-level lookup of an N-bit peek, as the spectral decoder does it.
const SpectralCodeEntry* lookup(int32_t cb, uint32_t peek) {
  const SpectralCodeParams& p = spectralCodeParams[cb];
  int64_t i = peek >> (p.N - 9);
  if (i >= p.T) i = int64_t(peek) + p.offset;
  if (i < 0 || i >= spectralCodeTableSize[cb]) return nullptr;
  return &spectralCodeTable[cb][i];
}

// Every codeword of the standard, followed by any bits, decodes to its length
// and tuple: this proves the tables complete whatever built them.
TEST(SpectralCodeTables, EveryCodewordDecodesWithAnyPadding) {
  for (const BookCase& b : kBooks) {
    auto recs = readRecords("spectral_codebook_" + std::to_string(b.cb) + ".txt");
    ASSERT_EQ(int32_t(recs.size()), b.lines) << b.cb;
    for (const auto& rec : recs) {
      ASSERT_EQ(int32_t(rec.size()), 3 + b.values);
      const int32_t len = std::stoi(rec[1]);
      const uint32_t word = uint32_t(std::stoul(rec[2], nullptr, 2));
      ASSERT_LE(len, b.N);
      const uint32_t pad_bits = uint32_t(b.N - len);
      for (uint32_t pad : {0u, (1u << pad_bits) - 1u, 0x5555u & ((1u << pad_bits) - 1u)}) {
        SCOPED_TRACE("book " + std::to_string(b.cb) + " code " + rec[2] + " pad " +
                     std::to_string(pad));
        const SpectralCodeEntry* e = lookup(b.cb, (word << pad_bits) | pad);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->length, len);
        for (int32_t v = 0; v < 4; ++v)
          EXPECT_EQ(e->values[v], v < b.values ? std::stoi(rec[3 + size_t(v)]) : 0);
      }
    }
  }
}

struct RowCase {
  int32_t cb, first, last, length;
  int8_t values[4];
};
const RowCase kTellingRows[] = {
    {1, 0, 255, 1, {0, 0, 0, 0}},      {1, 256, 271, 5, {1, 0, 0, 0}},
    {1, 504, 505, 10, {-1, -1, 0, 1}}, {1, 535, 535, 11, {1, 1, 1, -1}},
    {11, 450, 450, 9, {16, 0, 0, 0}},  {11, 924, 924, 12, {15, 15, 0, 0}},
};

TEST(SpectralCodeTables, TellingRows) {
  for (const RowCase& r : kTellingRows) {
    for (int32_t i = r.first; i <= r.last; ++i) {
      SCOPED_TRACE("book " + std::to_string(r.cb) + " entry " + std::to_string(i));
      const SpectralCodeEntry& e = spectralCodeTable[r.cb][i];
      EXPECT_EQ(e.length, r.length);
      for (int32_t v = 0; v < 4; ++v) EXPECT_EQ(e.values[v], r.values[v]);
    }
  }
  EXPECT_EQ(spectralCodeTableSize[1], 536);
  // Codebook 2: every codeword fits the first level.
  for (int32_t i = 0; i < spectralCodeTableSize[2]; ++i)
    EXPECT_LE(spectralCodeTable[2][i].length, 9);
}

TEST(SpectralCodeTables, ValueRangesAndSigns) {
  struct Range {
    int32_t cb, lo, hi;
  };
  const Range ranges[] = {{1, -1, 1}, {2, -1, 1}, {3, 0, 2},  {4, 0, 2},   {5, -4, 4}, {6, -4, 4},
                          {7, 0, 7},  {8, 0, 7},  {9, 0, 12}, {10, 0, 12}, {11, 0, 16}};
  for (const Range& r : ranges) {
    const int32_t nvals = r.cb <= 4 ? 4 : 2;
    for (int32_t i = 0; i < spectralCodeTableSize[r.cb]; ++i) {
      const SpectralCodeEntry& e = spectralCodeTable[r.cb][i];
      ASSERT_GE(e.length, 1);
      ASSERT_LE(e.length, spectralCodeParams[r.cb].N);
      for (int32_t v = 0; v < 4; ++v) {
        const int32_t lo = v < nvals ? r.lo : 0, hi = v < nvals ? r.hi : 0;
        ASSERT_GE(e.values[v], lo) << r.cb << " " << i;
        ASSERT_LE(e.values[v], hi) << r.cb << " " << i;
      }
    }
  }
}

// ---- Scalefactor codebook -------------------------------------------------------

TEST(ScalefactorCodeTable, SortedAndEqualToTheStandardList) {
  for (int32_t k = 1; k < 121; ++k) {
    const ScalefactorCode &a = scalefactorCodeTable[k - 1], &b = scalefactorCodeTable[k];
    EXPECT_TRUE(a.length < b.length || (a.length == b.length && a.codeword < b.codeword)) << k;
  }
  auto recs = readRecords("sf_codebook.txt");
  ASSERT_EQ(recs.size(), 121u);
  std::vector<int32_t> seen(121, 0);
  for (const ScalefactorCode& e : scalefactorCodeTable) {
    ASSERT_GE(e.index, 0);
    ASSERT_LT(e.index, 121);
    ++seen[size_t(e.index)];
    const auto& rec = recs[size_t(e.index)];
    EXPECT_EQ(std::stoi(rec[0]), e.index);
    EXPECT_EQ(std::stoi(rec[1]), e.length);
    EXPECT_EQ(uint32_t(std::stoul(rec[2], nullptr, 2)), e.codeword);
  }
  for (int32_t n : seen) EXPECT_EQ(n, 1);
}

TEST(ScalefactorCodeTable, FirstAndLastEntries) {
  const ScalefactorCode expected[] = {
      {1, 0x0, 60}, {3, 0x4, 59}, {4, 0xA, 61}, {4, 0xB, 58}, {4, 0xC, 62}};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(scalefactorCodeTable[k].length, expected[k].length) << k;
    EXPECT_EQ(scalefactorCodeTable[k].codeword, expected[k].codeword) << k;
    EXPECT_EQ(scalefactorCodeTable[k].index, expected[k].index) << k;
  }
  EXPECT_EQ(scalefactorCodeTable[120].length, 19);
  EXPECT_EQ(scalefactorCodeTable[120].codeword, (1u << 19) - 1);
  EXPECT_EQ(scalefactorCodeTable[120].index, 13);
}

// ---- Bands and TNS limits ---------------------------------------------------------

TEST(BandTables, CountsAndOffsetsOfEveryRate) {
  const int32_t long_counts[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
  const int32_t short_counts[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(numSwbLong[i], long_counts[i]) << i;
    EXPECT_EQ(numSwbShort[i], short_counts[i]) << i;
  }
  auto recs = readRecords("swb_offsets.txt");
  ASSERT_EQ(recs.size(), 24u);
  for (const auto& rec : recs) {
    const int32_t idx = std::stoi(rec[0]);
    const bool is_long = rec[2] == "long";
    const int32_t num = std::stoi(rec[3]);
    SCOPED_TRACE(rec[0] + " " + rec[2]);
    ASSERT_EQ(num, is_long ? numSwbLong[idx] : numSwbShort[idx]);
    const int16_t* offsets = is_long ? swbOffsetLong[idx] : swbOffsetShort[idx];
    for (int32_t k = 0; k <= num; ++k) EXPECT_EQ(offsets[k], std::stoi(rec[4 + size_t(k)])) << k;
    EXPECT_EQ(offsets[num], is_long ? 1024 : 128);
    // The layout both spectrum decoders rely on: bands from line 0 in
    // multiples of four lines (the dequantisation works a quad at a time).
    EXPECT_EQ(offsets[0], 0);
    for (int32_t k = 0; k < num; ++k) EXPECT_EQ((offsets[k + 1] - offsets[k]) % 4, 0) << k;
    // Entries past num_swb are never negative widths.
    const int32_t width = is_long ? 52 : 16;
    for (int32_t k = num; k + 1 < width; ++k) EXPECT_LE(offsets[k], offsets[k + 1]);
  }
}

TEST(BandTables, TnsMaxBands) {
  struct TnsCase {
    int32_t index, lc_long, lc_short;
  };
  const TnsCase cases[] = {{0, 31, 9}, {3, 40, 14}, {4, 42, 14}, {5, 51, 14}, {11, 39, 14}};
  for (const TnsCase& c : cases) {
    EXPECT_EQ(tnsMaxBands[c.index][0], c.lc_long) << c.index;
    EXPECT_EQ(tnsMaxBands[c.index][1], c.lc_short) << c.index;
  }
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_LE(tnsMaxBands[i][0], numSwbLong[i]) << i;
    EXPECT_LE(tnsMaxBands[i][1], numSwbShort[i]) << i;
  }
}

// ---- Inverse quantisation -----------------------------------------------------------

// Minimal unsigned big integer (four 32-bit limbs) for exact comparisons.
struct U128 {
  uint32_t limb[4] = {0, 0, 0, 0};
};
U128 fromU64(uint64_t v) {
  U128 r;
  r.limb[0] = uint32_t(v);
  r.limb[1] = uint32_t(v >> 32);
  return r;
}
U128 mulSmall(U128 a, uint32_t m) {
  uint64_t carry = 0;
  for (uint32_t& l : a.limb) {
    const uint64_t t = uint64_t(l) * m + carry;
    l = uint32_t(t);
    carry = t >> 32;
  }
  EXPECT_EQ(carry, 0u);
  return a;
}
U128 shiftLeft(U128 a, int32_t bits) {
  for (; bits > 0; --bits) {
    EXPECT_EQ(a.limb[3] >> 31, 0u);
    for (int32_t k = 3; k > 0; --k) a.limb[k] = (a.limb[k] << 1) | (a.limb[k - 1] >> 31);
    a.limb[0] <<= 1;
  }
  return a;
}
bool less(const U128& a, const U128& b) {
  for (int32_t k = 3; k >= 0; --k)
    if (a.limb[k] != b.limb[k]) return a.limb[k] < b.limb[k];
  return false;
}

// f = m 2^-k is the correctly rounded i^(4/3) exactly when
// (2m - 1)^3 < i^4 2^(3k + 3) < (2m + 1)^3, or equality for an exact value.
TEST(DequantTables, Pow43IsCorrectlyRoundedEverywhere) {
  EXPECT_EQ(pow43Table[0], 0.0f);
  for (uint32_t i = 1; i < 2048; ++i) {
    int exp2 = 0;
    const double fr = std::frexp(double(pow43Table[i]), &exp2);
    const uint32_t m = uint32_t(std::ldexp(fr, 24));
    ASSERT_EQ(double(m), std::ldexp(fr, 24));
    const int32_t k = 24 - exp2;
    ASSERT_GE(k, 0);
    const uint64_t i4 = uint64_t(i) * i * i * i;
    const U128 scaled = shiftLeft(fromU64(i4), 3 * k + 3);
    const U128 below = mulSmall(mulSmall(fromU64(2 * m - 1), 2 * m - 1), 2 * m - 1);
    const U128 above = mulSmall(mulSmall(fromU64(2 * m + 1), 2 * m + 1), 2 * m + 1);
    const U128 exact = shiftLeft(mulSmall(mulSmall(fromU64(m), m), m), 3);
    const bool is_exact = !less(scaled, exact) && !less(exact, scaled);
    EXPECT_TRUE(is_exact || (less(below, scaled) && less(scaled, above))) << i;
    // And close to an ordinary long double computation.
    const float approx = float(std::cbrt((long double)(i4)));
    EXPECT_LE(ulpDistance(pow43Table[i], approx), 1) << i;
  }
}

TEST(DequantTables, Pow43SampleRows) {
  EXPECT_EQ(pow43Table[1], 1.0f);
  EXPECT_FLOAT_EQ(pow43Table[2], 2.5198421f);
  EXPECT_FLOAT_EQ(pow43Table[3], 4.3267488f);
  EXPECT_EQ(pow43Table[8], 16.0f);
  EXPECT_EQ(pow43Table[27], 81.0f);
  EXPECT_EQ(pow43Table[1000], 10000.0f);
  EXPECT_FLOAT_EQ(pow43Table[2047], 25991.049f);
}

TEST(DequantTables, ScaleGain) {
  EXPECT_EQ(scaleGainTable[0], std::ldexp(1.0, -25));
  EXPECT_EQ(scaleGainTable[96], 0.5);
  EXPECT_EQ(scaleGainTable[100], 1.0);
  EXPECT_EQ(scaleGainTable[104], 2.0);
  EXPECT_NEAR(scaleGainTable[2047] / 3.36e146, 1.0, 1e-3);
  for (int32_t i = 0; i < 2048; ++i) {
    const double want = std::pow(2.0, 0.25 * (i - 100));
    EXPECT_NEAR(scaleGainTable[i] / want, 1.0, 4e-16) << i;
    // Steps of four scale factors are exact doublings.
    if (i + 4 < 2048) {
      EXPECT_EQ(scaleGainTable[i + 4], 2.0 * scaleGainTable[i]) << i;
    }
    // Rounded to single precision as the decoder uses it.
    if (want < 3.0e38) {
      EXPECT_EQ(float(scaleGainTable[i]), float(want)) << i;
    }
  }
}

// The single-precision band gains are the double ones rounded once, up to
// the last scalefactor whose gain rounds below infinity.
TEST(DequantTables, BandGainsInSinglePrecision) {
  for (int32_t i = 0; i < kFiniteBandGains; ++i)
    ASSERT_EQ(bandGainTable[i], float(scaleGainTable[i])) << i;
  EXPECT_LT(scaleGainTable[kFiniteBandGains - 1], 0x1.ffffffp127);  // rounds to FLT_MAX or below
  EXPECT_GE(scaleGainTable[kFiniteBandGains], 0x1.ffffffp127);      // rounds to infinity
}

// ---- Windows ---------------------------------------------------------------------

struct WindowCase {
  const float* w;
  int32_t n;
  bool kbd;
  double alpha;
};
const WindowCase kWindows[] = {
    {longWindows[0], 2048, false, 0},
    {longWindows[1], 2048, true, 4},
    {shortWindows[0], 256, false, 0},
    {shortWindows[1], 256, true, 6},
};

TEST(WindowTables, SymmetricAndPowerComplementary) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(std::to_string(c.n) + (c.kbd ? " kbd" : " sine"));
    for (int32_t n = 0; n < c.n; ++n) {
      ASSERT_EQ(c.w[n], c.w[c.n - 1 - n]) << n;
      ASSERT_GT(c.w[n], 0.0f);
      ASSERT_LE(c.w[n], 1.0f);
    }
    for (int32_t n = 0; n < c.n / 2; ++n) {
      const double pb = double(c.w[n]) * c.w[n] + double(c.w[n + c.n / 2]) * c.w[n + c.n / 2];
      ASSERT_NEAR(pb, 1.0, 1e-6) << n;
    }
    for (int32_t n = 1; n < c.n / 2; ++n) ASSERT_GE(c.w[n], c.w[n - 1]) << n;
  }
}

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int32_t k = 1; k < 200; ++k) {
    term *= (x / 2) / k;
    sum += term * term;
  }
  return sum;
}

TEST(WindowTables, ValuesOfTheDefinitions) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(std::to_string(c.n) + (c.kbd ? " kbd" : " sine"));
    std::vector<double> want(size_t(c.n / 2));
    if (c.kbd) {
      const double quarter = c.n / 4.0;
      std::vector<double> kernel(size_t(c.n / 2 + 1));
      double total = 0;
      for (int32_t p = 0; p <= c.n / 2; ++p) {
        const double r = (p - quarter) / quarter;
        kernel[size_t(p)] = besselI0(kPi * c.alpha * std::sqrt(1.0 - r * r));
        total += kernel[size_t(p)];
      }
      double acc = 0;
      for (int32_t n = 0; n < c.n / 2; ++n) {
        acc += kernel[size_t(n)];
        want[size_t(n)] = std::sqrt(acc / total);
      }
    } else {
      for (int32_t n = 0; n < c.n / 2; ++n) want[size_t(n)] = std::sin(kPi * (n + 0.5) / c.n);
    }
    for (int32_t n = 0; n < c.n / 2; ++n)
      ASSERT_LE(ulpDistance(c.w[n], float(want[size_t(n)])), 1) << n;
  }
  EXPECT_FLOAT_EQ(longWindows[0][0], 7.6699032e-4f);
  EXPECT_FLOAT_EQ(shortWindows[0][127], 0.99998118f);
}

// ---- Inverse MDCT tables ---------------------------------------------------------

// The tables hold the cos and sin of the double-precision angles as a
// correctly rounding libm gives them (glibc's). MinGW-w64's cos and sin are
// the x87 fcos and fsin, whose 66-bit pi leaves only a dozen good bits near
// the zeros: cos(pi/2) is 0x1.1a6p-54 there against 0x1.1a62633145c07p-54.
// With such a libm an entry is checked to one ULP, or where it is that small
// to one ULP of the rotation's magnitude (scale * 2^-24), and the test says
// so once.
bool libmExactNearZeros() {
  static const bool exact = [] {
    volatile double half_pi = kPi / 2;  // the run-time libm, not the compiler's folding
    const double c = std::cos(half_pi);
    const bool e = c == 0x1.1a62633145c07p-54;
    if (!e)
      std::printf(
          "note: this libm's cos(pi/2) is %a, not 0x1.1a62633145c07p-54 (x87 fcos); "
          "rotation entries near zero are checked to scale * 2^-24\n",
          c);
    return e;
  }();
  return exact;
}

void expectRotationEntry(float got, double want, double scale, int32_t i) {
  if (ulpDistance(got, float(want)) <= 1) return;
  if (!libmExactNearZeros() && std::fabs(double(got) - want) <= scale * 0x1p-24) return;
  ADD_FAILURE() << "entry " << i << ": " << got << " against " << want << " ("
                << ulpDistance(got, float(want)) << " ULP)";
}

// Rows of sixteen: cos of the angle of lanes 0-7, then their sin.
void expectRotationRows(const float* table, int32_t count, double scale,
                        double (*angle)(int32_t, int32_t), int32_t n) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row = i / 8, lane = i % 8;
    const double a = angle(i, n);
    expectRotationEntry(table[16 * row + lane], scale * std::cos(a), scale, i);
    expectRotationEntry(table[16 * row + 8 + lane], scale * std::sin(a), scale, i);
  }
}

TEST(ImdctTables, RotationsOfTheDefinitions) {
  struct Case {
    int32_t n;
    const float *pre, *post, *twist;
  };
  const Case cases[] = {{2048, imdctPreRotationLong, imdctPostRotationLong, imdctLaneTwistLong},
                        {256, imdctPreRotationShort, imdctPostRotationShort, imdctLaneTwistShort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const int32_t q = c.n / 4;
    const auto theta = [](int32_t p, int32_t n) { return kPi * (8 * p + 1) / (4.0 * n); };
    expectRotationRows(c.pre, q, 1.0, theta, c.n);
    expectRotationRows(c.post, q, 2.0 / c.n, theta, c.n);
    // The post-rotation is the pre-rotation times 2/N, a power of two.
    for (int32_t i = 0; i < 2 * q; ++i) ASSERT_EQ(c.post[i], c.pre[i] * (2.0f / float(c.n))) << i;
    const auto twist = [](int32_t i, int32_t n) {
      return 2.0 * kPi * (i % 8) * (i / 8) / (n / 4.0);
    };
    expectRotationRows(c.twist, q, 1.0, twist, c.n);
  }
  for (int32_t b = 0; b < 8; ++b)
    for (int32_t g = 0; g < 8; ++g) {
      const double a = 2.0 * kPi * b * g / 64.0;
      expectRotationEntry(imdctRowTwistLong[2 * (8 * b + g)], std::cos(a), 1.0, 8 * b + g);
      expectRotationEntry(imdctRowTwistLong[2 * (8 * b + g) + 1], std::sin(a), 1.0, 8 * b + g);
    }
}

TEST(ImdctTables, NamedEntries) {
  // Row 0 of the short rotations: cos and sin of pi/1024, times 2/256 after.
  EXPECT_FLOAT_EQ(imdctPreRotationShort[0], 0.99999529f);
  EXPECT_FLOAT_EQ(imdctPreRotationShort[8], 0.0030679568f);
  EXPECT_FLOAT_EQ(imdctPostRotationShort[8], 0.0030679568f / 128.0f);
  EXPECT_EQ(imdctLaneTwistLong[0], 1.0f);  // row 0 does not turn
  EXPECT_EQ(imdctLaneTwistLong[8 + 3], 0.0f);
  EXPECT_FLOAT_EQ(imdctLaneTwistShort[16 + 8 + 1], 0.098017141f);  // sin(2 pi / 64)
}

// ---- Mixdown and alignment --------------------------------------------------------

TEST(MixdownTable, Coefficients) {
  EXPECT_EQ(matrixMixdownTable[0], float(1.0 / std::sqrt(2.0)));
  EXPECT_EQ(matrixMixdownTable[1], 0.5f);
  EXPECT_EQ(matrixMixdownTable[2], float(1.0 / (2.0 * std::sqrt(2.0))));
  EXPECT_EQ(matrixMixdownTable[3], 0.0f);
}

TEST(TableAlignment, VectorTablesStartOn16Bytes) {
  const void* tables[] = {longWindows[0],     longWindows[1],        shortWindows[0],
                          shortWindows[1],    imdctPreRotationLong,  imdctPostRotationLong,
                          imdctLaneTwistLong, imdctPreRotationShort, imdctPostRotationShort,
                          imdctLaneTwistShort};
  for (const void* t : tables) EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
}

}  // namespace
