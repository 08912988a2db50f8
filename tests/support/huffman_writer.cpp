// Huffman encoding for test bitstreams. The codebooks are read once, at
// first use, from the text files in data/tables/, so the writer does not
// share any table with the decoder it tests.
#include "support/huffman_writer.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexa_test {

namespace {

struct Code {
  int length = 0;
  uint32_t bits = 0;
};

struct Codebooks {
  std::vector<Code> scalefactor;   // by index 0..120 (delta + 60)
  std::vector<Code> spectral[12];  // [1..11], by the standard's code index
};

std::string tablePath(const std::string& name) {
  return std::string(VEXA_SOURCE_DIR) + "/data/tables/" + name;
}

Code parseCodeword(const std::string& text, int length, const std::string& file) {
  if (int(text.size()) != length || length < 1 || length > 32)
    throw std::runtime_error("bad codeword in " + file + ": " + text);
  Code c;
  c.length = length;
  for (char ch : text) {
    if (ch != '0' && ch != '1') throw std::runtime_error("bad codeword in " + file);
    c.bits = (c.bits << 1) | uint32_t(ch == '1');
  }
  return c;
}

bool isSignedBook(int cb) { return cb == 1 || cb == 2 || cb == 5 || cb == 6; }
int tupleSize(int cb) { return cb <= 4 ? 4 : 2; }

// The standard's code index of a tuple (values as stored in the codebook:
// signed for books 1, 2, 5, 6, magnitudes for the others).
int codeIndex(int cb, const int* v) {
  switch (cb) {
    case 1:
    case 2:
      return 27 * (v[0] + 1) + 9 * (v[1] + 1) + 3 * (v[2] + 1) + (v[3] + 1);
    case 3:
    case 4:
      return 27 * v[0] + 9 * v[1] + 3 * v[2] + v[3];
    case 5:
    case 6:
      return 9 * (v[0] + 4) + (v[1] + 4);
    case 7:
    case 8:
      return 8 * v[0] + v[1];
    case 9:
    case 10:
      return 13 * v[0] + v[1];
    default:
      return 17 * v[0] + v[1];
  }
}

Codebooks loadCodebooks() {
  Codebooks books;
  {
    const std::string file = tablePath("sf_codebook.txt");
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file);
    books.scalefactor.resize(121);
    int index, length;
    std::string code;
    int count = 0;
    while (in >> index >> length >> code) {
      if (index < 0 || index > 120) throw std::runtime_error("bad index in " + file);
      books.scalefactor[size_t(index)] = parseCodeword(code, length, file);
      ++count;
    }
    if (count != 121) throw std::runtime_error("incomplete " + file);
  }
  static const int kLines[12] = {0, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
  for (int cb = 1; cb <= 11; ++cb) {
    const std::string file = tablePath("spectral_codebook_" + std::to_string(cb) + ".txt");
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot open " + file);
    books.spectral[cb].resize(size_t(kLines[cb]));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::istringstream fields(line);
      int index, length;
      std::string code;
      int values[4] = {0, 0, 0, 0};
      fields >> index >> length >> code;
      for (int i = 0; i < tupleSize(cb); ++i) fields >> values[i];
      if (!fields || index < 0 || index >= kLines[cb] || codeIndex(cb, values) != index)
        throw std::runtime_error("bad line in " + file + ": " + line);
      books.spectral[cb][size_t(index)] = parseCodeword(code, length, file);
      ++count;
    }
    if (count != kLines[cb]) throw std::runtime_error("incomplete " + file);
  }
  return books;
}

const Codebooks& codebooks() {
  static const Codebooks books = loadCodebooks();
  return books;
}

void putCode(BitWriter& w, const Code& c) { w.put(c.bits, c.length); }

// Escape sequence of a magnitude m >= 16: with E = floor(log2 m), E - 4
// one bits, a zero bit, then the E low bits of m (m - 2^E).
void putEscape(BitWriter& w, uint32_t m) {
  int e = 4;
  while (e < 31 && (m >> (e + 1)) != 0) ++e;
  for (int i = 4; i < e; ++i) w.putBit(1);
  w.putBit(0);
  w.put(m - (uint32_t(1) << e), e);
}

}  // namespace

void writeScalefactorDelta(BitWriter& w, int delta) {
  if (delta < -60 || delta > 60)
    throw std::invalid_argument("scalefactor delta out of range: " + std::to_string(delta));
  putCode(w, codebooks().scalefactor[size_t(delta + 60)]);
}

void writeSpectralTuple(BitWriter& w, int cb, const int* values) {
  if (cb < 1 || cb > 11) throw std::invalid_argument("no spectral codebook " + std::to_string(cb));
  const int n = tupleSize(cb);
  const int max_value = spectralBookMaxValue(cb);
  int table_values[4] = {0, 0, 0, 0};
  uint32_t magnitudes[4] = {0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    const long long v = values[i];
    const uint32_t m = uint32_t(v < 0 ? -v : v);
    magnitudes[i] = m;
    if (cb != 11 && m > uint32_t(max_value))
      throw std::invalid_argument("value " + std::to_string(v) + " outside codebook " +
                                  std::to_string(cb));
    if (isSignedBook(cb))
      table_values[i] = values[i];
    else
      table_values[i] = int(m < 16 ? m : 16);
  }
  putCode(w, codebooks().spectral[cb][size_t(codeIndex(cb, table_values))]);
  if (isSignedBook(cb)) return;
  for (int i = 0; i < n; ++i)
    if (magnitudes[i] != 0) w.putBit(values[i] < 0 ? 1 : 0);
  if (cb == 11)
    for (int i = 0; i < n; ++i)
      if (magnitudes[i] >= 16) putEscape(w, magnitudes[i]);
}

int spectralBookMaxValue(int cb) {
  static const int kMax[12] = {0, 1, 1, 2, 2, 4, 4, 7, 7, 12, 12, 16};
  return cb >= 1 && cb <= 11 ? kMax[cb] : 0;
}

}  // namespace vexa_test
