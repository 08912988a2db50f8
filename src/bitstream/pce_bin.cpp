// The byte form of the program configuration: program_config_element
// syntax without id_syn_ele, aligned from its first byte, with a bit reader
// and writer of its own over pce_bin_buffer.
#include <cstring>

#include "bitstream/pce.h"
#include "bitstream/pce_fields.h"

namespace vexa {

namespace {

void pceBinReset(DecoderCore* core) {
  core->pce_bin_base = core->pce_bin_buffer;
  core->pce_bin_position = 0;
}

// No PCE reaches past byte 307 of the 320-byte buffer, so reads need no
// limit: a four-byte window always lies inside it.
int32_t pceBinReadBits(DecoderCore* core, int bits) {
  const uint8_t* p = core->pce_bin_base + (core->pce_bin_position >> 3);
  uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) |
               (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  w <<= core->pce_bin_position & 7;
  core->pce_bin_position += bits;
  return int32_t(w >> (32 - bits));
}

int32_t pceBinReadBit(DecoderCore* core) {
  int32_t pos = core->pce_bin_position;
  core->pce_bin_position = pos + 1;
  return (core->pce_bin_base[pos >> 3] >> (7 - (pos & 7))) & 1;
}

void pceBinAlign(DecoderCore* core) {
  core->pce_bin_position = (core->pce_bin_position + 7) & ~7;
}

void pceBinWriterReset(DecoderCore* core) {
  pceBinReset(core);
  core->pce_bin_buffer[0] = 0;
}

// ORs the bits into the current byte and overwrites the three bytes after
// it, so every write leaves zeros behind the bits it placed.
void pceBinWriteBits(DecoderCore* core, int bits, int32_t value) {
  const int o = core->pce_bin_position & 7;
  const uint32_t v = uint32_t(value) & ((1u << bits) - 1);
  const uint32_t w = v << (32 - o - bits);
  uint8_t* p = core->pce_bin_base + (core->pce_bin_position >> 3);
  p[0] = uint8_t(p[0] | (w >> 24));
  p[1] = uint8_t(w >> 16);
  p[2] = uint8_t(w >> 8);
  p[3] = uint8_t(w);
  core->pce_bin_position += bits;
}

void pceBinWriteBit(DecoderCore* core, int32_t value) { pceBinWriteBits(core, 1, value); }

struct BinReader {
  DecoderCore* core;
  int32_t field(int32_t& value, int bits) {
    value = bits == 1 ? pceBinReadBit(core) : pceBinReadBits(core, bits);
    return 0;
  }
  int32_t byte(uint8_t& value) {
    value = uint8_t(pceBinReadBits(core, 8));
    return 0;
  }
  int32_t checkObjectType(int32_t) { return 0; }  // any object type is kept
  void align() { pceBinAlign(core); }
};

struct BinWriter {
  DecoderCore* core;
  int32_t field(int32_t& value, int bits) {
    if (bits == 1)
      pceBinWriteBit(core, value);
    else
      pceBinWriteBits(core, bits, value);
    return 0;
  }
  int32_t byte(uint8_t& value) {
    pceBinWriteBits(core, 8, value);
    return 0;
  }
  int32_t checkObjectType(int32_t) { return 0; }
  void align() { pceBinAlign(core); }
};

}  // namespace

int32_t readPceBin(DecoderCore* core) {
  pceBinReset(core);
  BinReader io{core};
  return walkPceFields(*core->pce, io, core->pce_channels);
}

int32_t writePceBin(DecoderCore* core, uint8_t* destination, int32_t* length) {
  pceBinWriterReset(core);
  BinWriter io{core};
  walkPceFields(*core->pce, io, core->pce_channels);
  const int32_t bytes = (core->pce_bin_position + 7) / 8;
  *length = bytes;
  std::memcpy(destination, core->pce_bin_buffer, size_t(bytes));
  return 0;
}

}  // namespace vexa
