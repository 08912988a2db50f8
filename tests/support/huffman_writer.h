// Huffman encoding for test bitstreams, from the codebook data in
// data/tables/ (scalefactor codebook and spectral codebooks 1..11).
#pragma once

#include "support/bit_writer.h"

namespace vexa_test {

// Writes the scalefactor codeword of a difference -60..60.
void writeScalefactorDelta(BitWriter& w, int delta);

// Writes one spectral codeword of codebook cb (1..11) for the tuple values
// (four for books 1..4, two for books 5..11), with the sign bits of the
// unsigned books and, for book 11, the escape sequences of magnitudes of 16
// and more (any magnitude up to 2^13 - 1, or larger with longer prefixes).
void writeSpectralTuple(BitWriter& w, int cb, const int* values);

// Largest magnitude a book codes without escape (1, 1, 2, 2, 4, 4, 7, 7,
// 12, 12, 16 meaning "any" for book 11).
int spectralBookMaxValue(int cb);

}  // namespace vexa_test
