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

uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

std::vector<uint8_t> makeWavHeader(const WavFormat& f, uint64_t data_bytes) {
  const bool ext = f.extensible();
  const uint32_t fmt_size = ext ? 40 : 16;
  const uint32_t block_align = uint32_t(f.blockAlign());

  std::vector<uint8_t> out;
  out.reserve(68);
  putTag(out, "RIFF");
  if (data_bytes == kUnknownDataSize) {
    put32(out, 0xFFFFFFFFu);
  } else {
    // "WAVE", the fmt chunk, the data chunk header, the data and its pad byte.
    put32(out, clamp32(4 + 8 + fmt_size + 8 + data_bytes + (data_bytes & 1)));
  }
  putTag(out, "WAVE");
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
  put32(out, data_bytes == kUnknownDataSize ? 0xFFFFFFFFu : clamp32(data_bytes));
  return out;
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
