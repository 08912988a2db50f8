#include "wav_header.h"

namespace vexadec {

namespace {

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71.
constexpr uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  put32(out, uint32_t(v & 0xFFFFFFFFu));
  put32(out, uint32_t(v >> 32));
}

uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Bytes of the ds64 chunk's body: RIFF size, data size, sample count (64
// bits each) and an empty table of other chunk sizes.
constexpr uint32_t kDs64Body = 28;

std::vector<uint8_t> header(const WavFormat& f, uint64_t data_bytes, bool size_room) {
  const bool ext = f.extensible();
  const uint32_t fmt_size = ext ? 40 : 16;
  const uint32_t block_align = uint32_t(f.blockAlign());
  const bool unknown = data_bytes == kUnknownDataSize;
  // "WAVE", the JUNK or ds64 chunk, the fmt chunk, the data chunk header,
  // the data and its pad byte.
  const uint64_t riff_size = unknown ? 0
                                     : 4 + (size_room ? 8 + kDs64Body : 0) + 8 + fmt_size + 8 +
                                           data_bytes + (data_bytes & 1);
  const bool rf64 = size_room && !unknown && riff_size > 0xFFFFFFFFu;

  std::vector<uint8_t> out;
  out.reserve(104);
  putTag(out, rf64 ? "RF64" : "RIFF");
  put32(out, unknown || rf64 ? 0xFFFFFFFFu : clamp32(riff_size));
  putTag(out, "WAVE");
  if (size_room) {
    putTag(out, rf64 ? "ds64" : "JUNK");
    put32(out, kDs64Body);
    if (rf64) {
      put64(out, riff_size);
      put64(out, data_bytes);
      put64(out, block_align ? data_bytes / block_align : 0);
      put32(out, 0);
    } else {
      out.insert(out.end(), kDs64Body, 0);
    }
  }
  putTag(out, "fmt ");
  put32(out, fmt_size);
  put16(out, ext ? kFormatExtensible : kFormatPcm);
  put16(out, uint32_t(f.channels));
  put32(out, uint32_t(f.sample_rate));
  put32(out, uint32_t(f.sample_rate) * block_align);
  put16(out, block_align);
  put16(out, uint32_t(f.containerBits()));
  if (ext) {
    put16(out, 22);  // size of the extension
    put16(out, uint32_t(f.valid_bits));
    put32(out, f.channel_mask);
    out.insert(out.end(), kSubtypePcm, kSubtypePcm + 16);
  }
  putTag(out, "data");
  put32(out, unknown || rf64 ? 0xFFFFFFFFu : clamp32(data_bytes));
  return out;
}

}  // namespace

std::vector<uint8_t> makeWavHeader(const WavFormat& f, uint64_t data_bytes) {
  return header(f, data_bytes, false);
}

std::vector<uint8_t> makeRewritableWavHeader(const WavFormat& f, uint64_t data_bytes) {
  return header(f, data_bytes, true);
}

void shift20BitSamplesToContainer(uint8_t* samples, size_t sample_count) {
  for (size_t i = 0; i < sample_count; ++i) {
    uint8_t* s = samples + 3 * i;
    uint32_t v = uint32_t(s[0]) | (uint32_t(s[1]) << 8) | (uint32_t(s[2]) << 16);
    v = (v << 4) & 0xFFFFFFu;  // the top four bits only repeated the sign
    s[0] = uint8_t(v & 0xFF);
    s[1] = uint8_t((v >> 8) & 0xFF);
    s[2] = uint8_t(v >> 16);
  }
}

}  // namespace vexadec
