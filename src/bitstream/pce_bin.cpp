// The byte form of the program configuration: program_config_element
// syntax without id_syn_ele, aligned from its first byte, read and written
// through a bit reader and writer of its own over a local copy.
#include <cstring>

#include "bitstream/pce.h"
#include "bitstream/pce_fields.h"

namespace vexa {

namespace {

// The byte form in a zeroed buffer of kPceBinBufferBytes bytes. No PCE
// reaches past byte 307, so reads need no limit: a four-byte window always
// lies inside the buffer, and bytes beyond the caller's read as zero.
struct ByteForm {
  uint8_t bytes[kPceBinBufferBytes] = {};
  int32_t position = 0;  // in bits

  uint32_t window() const {
    const uint8_t* p = bytes + (position >> 3);
    const uint32_t w =
        (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    return w << (position & 7);
  }
  void align() { position = (position + 7) & ~7; }
};

struct BinReader {
  ByteForm& form;
  int32_t field(int32_t& value, int bits) {
    value = int32_t(form.window() >> (32 - bits));
    form.position += bits;
    return 0;
  }
  int32_t byte(uint8_t& value) {
    int32_t v = 0;
    field(v, 8);
    value = uint8_t(v);
    return 0;
  }
  int32_t checkObjectType(int32_t) { return 0; }  // any object type is kept
  void align() { form.align(); }
};

// ORs the bits into the current byte and overwrites the three bytes after
// it, so every write leaves zeros behind the bits it placed.
struct BinWriter {
  ByteForm& form;
  int32_t field(int32_t& value, int bits) {
    const int o = form.position & 7;
    const uint32_t v = uint32_t(value) & ((1u << bits) - 1);
    const uint32_t w = v << (32 - o - bits);
    uint8_t* p = form.bytes + (form.position >> 3);
    p[0] = uint8_t(p[0] | (w >> 24));
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
    form.position += bits;
    return 0;
  }
  int32_t byte(uint8_t& value) {
    int32_t v = value;
    return field(v, 8);
  }
  int32_t checkObjectType(int32_t) { return 0; }
  void align() { form.align(); }
};

}  // namespace

int32_t readPceBin(DecoderCore* core, const uint8_t* data, int32_t length) {
  ByteForm form;
  if (length > 0) std::memcpy(form.bytes, data, size_t(length));
  BinReader io{form};
  return walkPceFields(*core->pce, io, core->pce_channels);
}

int32_t writePceBin(DecoderCore* core, uint8_t* destination, int32_t* length) {
  ByteForm form;
  BinWriter io{form};
  walkPceFields(*core->pce, io, core->pce_channels);
  const int32_t bytes = (form.position + 7) / 8;
  *length = bytes;
  std::memcpy(destination, form.bytes, size_t(bytes));
  return 0;
}

}  // namespace vexa
