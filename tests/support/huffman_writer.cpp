#include "support/huffman_writer.h"

namespace vexa_test {

void writeScalefactorDelta(BitWriter&, int) {}
void writeSpectralTuple(BitWriter&, int, const int*) {}
int spectralBookMaxValue(int) { return 0; }

}  // namespace vexa_test
