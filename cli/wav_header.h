// RIFF/WAVE headers for the decoded PCM: plain PCM for 16-bit mono and
// stereo in their usual speaker order, WAVE_FORMAT_EXTENSIBLE (with valid
// bits and a channel mask) for everything else, 20-bit samples in a 24-bit
// container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexadec {

struct WavFormat {
  int channels = 2;
  int sample_rate = 44100;
  int valid_bits = 16;        // 16, 20 or 24
  uint32_t channel_mask = 0;  // speaker bits in interleave order; 0 unknown

  int containerBits() const { return valid_bits == 16 ? 16 : 24; }
  int blockAlign() const { return channels * containerBits() / 8; }
  // Plain PCM says nothing of speakers: readers take mono as centre and
  // stereo as left, right. Anything else needs the extensible form.
  bool extensible() const {
    const uint32_t plain_mask = channels == 1 ? 0x4u : channels == 2 ? 0x3u : 0u;
    return valid_bits != 16 || channels > 2 || channel_mask != plain_mask;
  }
};

// Stands for "size unknown" in both size fields, as players expect from a
// stream written to a pipe.
constexpr uint64_t kUnknownDataSize = UINT64_MAX;

// The header bytes (44 for PCM, 68 for extensible) for `data_bytes` bytes
// of samples. Sizes beyond what 32 bits hold are written as 0xFFFFFFFF.
std::vector<uint8_t> makeWavHeader(const WavFormat& format, uint64_t data_bytes);

// The header of a file whose header is rewritten once the size is known
// (36 bytes longer than the one above): a RIFF header with a 28-byte JUNK
// chunk after "WAVE" while the file stays within 4 GiB, and an RF64 header
// (EBU Tech 3306) beyond, whose ds64 chunk takes the JUNK chunk's place and
// holds the 64-bit sizes, the 32-bit size fields then 0xFFFFFFFF. This is
// what ffmpeg's "-rf64 auto" writes.
std::vector<uint8_t> makeRewritableWavHeader(const WavFormat& format, uint64_t data_bytes);

// The library delivers 20-bit samples right-aligned in three bytes; WAV
// wants them left-aligned in the 24-bit container (shifted up by 4).
void shift20BitSamplesToContainer(uint8_t* samples, size_t sample_count);

}  // namespace vexadec
