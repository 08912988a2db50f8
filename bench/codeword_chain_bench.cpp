// The floor of one-lookup Huffman decoding on this machine: each
// spectral book's own tables, walked over random bits (so codewords come
// with the frequencies their lengths imply) by the bare chain of the
// decoder's tuple loop, with nothing else: the 9-bit prefix, the entry
// (from the second level above the book's threshold), the shift by its
// length and sign bits, the refill after a fixed number of codewords.
// No dequantisation, stores, escapes or sections. Against
// stages/*/vector's ns_per_codeword (vexa_stage_bench) it shows how much of
// a codeword's time the dependency from one codeword to the next takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "tables/tables.h"

namespace {

constexpr int32_t kInputBytes = 1 << 16;

const std::vector<uint8_t>& randomBits() {
  static const std::vector<uint8_t> bits = [] {
    std::vector<uint8_t> b(kInputBytes + 16);
    std::mt19937 rng(7);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
  }();
  return bits;
}

// kPerLoad codewords between refills: the decoder's count for the kind,
// as many as 56 bits surely hold of its longest codeword with its sign
// bits (11, 16 + 4, 13 and 15 + 2 bits: 5, 2, 4 and 3 codewords).
template <int32_t kPerLoad>
void chain(benchmark::State& state, int32_t cb) {
  const uint16_t* const codes = vexa::spectralTupleCodes[cb];
  const vexa::SpectralCodeParams p = vexa::spectralCodeParams[cb];
  const uint8_t* const base = randomBits().data();
  const int32_t last = kInputBytes * 8 - 128;
  int64_t codewords = 0;
  uint32_t tuples = 0;
  for (auto _ : state) {
    uint64_t bits = vexa::bitWindow64At(base, 0);
    int32_t count = 64;
    int32_t next = 8;
    while (next * 8 - count < last) {
      for (int32_t k = 0; k < kPerLoad; ++k) {
        const uint64_t prefix = bits >> (64 - 9);
        uint32_t code;
        if (__builtin_expect(prefix < uint64_t(p.T), 1))
          code = codes[prefix];
        else
          code = codes[size_t(int32_t(bits >> (64 - p.N)) + p.offset)];
        tuples += code >> vexa::kTupleLengthBits;
        const uint32_t length = code & ((1u << vexa::kTupleLengthBits) - 1);
        bits <<= length;
        count -= int32_t(length);
      }
      codewords += kPerLoad;
      bits |= vexa::bitWindow64At(base, next * 8) >> count;
      next += (63 - count) >> 3;
      count |= 56;
    }
  }
  benchmark::DoNotOptimize(tuples);
  state.counters["ns_per_codeword"] = benchmark::Counter(
      double(codewords), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The decoder's kinds: signed quadruples (books 1, 2), unsigned
// quadruples (3, 4), signed pairs (5, 6), unsigned pairs (7 to 11).
void chainSignedQuads(benchmark::State& state, int32_t cb) { chain<5>(state, cb); }
void chainUnsignedQuads(benchmark::State& state, int32_t cb) { chain<2>(state, cb); }
void chainSignedPairs(benchmark::State& state, int32_t cb) { chain<4>(state, cb); }
void chainUnsignedPairs(benchmark::State& state, int32_t cb) { chain<3>(state, cb); }

BENCHMARK_CAPTURE(chainSignedQuads, book1, 1);
BENCHMARK_CAPTURE(chainSignedQuads, book2, 2);
BENCHMARK_CAPTURE(chainUnsignedQuads, book3, 3);
BENCHMARK_CAPTURE(chainUnsignedQuads, book4, 4);
BENCHMARK_CAPTURE(chainSignedPairs, book5, 5);
BENCHMARK_CAPTURE(chainSignedPairs, book6, 6);
BENCHMARK_CAPTURE(chainUnsignedPairs, book7, 7);
BENCHMARK_CAPTURE(chainUnsignedPairs, book8, 8);
BENCHMARK_CAPTURE(chainUnsignedPairs, book9, 9);
BENCHMARK_CAPTURE(chainUnsignedPairs, book10, 10);
BENCHMARK_CAPTURE(chainUnsignedPairs, book11, 11);

}  // namespace
