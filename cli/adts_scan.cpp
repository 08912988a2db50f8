#include "adts_scan.h"

namespace vexadec {

bool parseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out) {
  if (size < 7) return false;
  if (data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return false;
  AdtsHeader h;
  h.id = (data[1] >> 3) & 1;
  h.layer = (data[1] >> 1) & 3;
  h.protection_absent = data[1] & 1;
  h.profile = (data[2] >> 6) & 3;
  h.sampling_frequency_index = (data[2] >> 2) & 15;
  h.channel_configuration = ((data[2] & 1) << 2) | (data[3] >> 6);
  h.aac_frame_length = (size_t(data[3] & 3) << 11) | (size_t(data[4]) << 3) | (data[5] >> 5);
  h.number_of_raw_data_blocks_in_frame = data[6] & 3;
  // Index 12 (7350 Hz) is a rate of the standard, which the decoder
  // refuses; 13 and 14 are reserved and 15 has no place in ADTS.
  if (h.layer != 0 || h.sampling_frequency_index > 12) return false;
  // A frame holds its header and at least one byte of raw data.
  if (h.aac_frame_length <= h.headerBytes()) return false;
  out = h;
  return true;
}

bool sameAdtsStream(const AdtsHeader& a, const AdtsHeader& b) {
  return a.id == b.id && a.profile == b.profile &&
         a.sampling_frequency_index == b.sampling_frequency_index &&
         a.channel_configuration == b.channel_configuration;
}

bool isConfirmedAdtsFrame(const uint8_t* data, size_t size, size_t pos) {
  AdtsHeader first;
  if (pos >= size || !parseAdtsHeader(data + pos, size - pos, first)) return false;
  if (first.aac_frame_length > size - pos) return false;
  size_t next = pos + first.aac_frame_length;
  if (next == size) return true;
  AdtsHeader second;
  return parseAdtsHeader(data + next, size - next, second) && sameAdtsStream(first, second);
}

size_t findAdtsFrame(const uint8_t* data, size_t size, size_t from) {
  for (size_t pos = from; pos + 7 <= size; ++pos) {
    if (data[pos] != 0xFF) continue;
    if (isConfirmedAdtsFrame(data, size, pos)) return pos;
  }
  return kNoFrame;
}

int adtsSampleRate(int sampling_frequency_index) {
  static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                 24000, 22050, 16000, 12000, 11025, 8000};
  if (sampling_frequency_index < 0 || sampling_frequency_index > 11) return 0;
  return kRates[sampling_frequency_index];
}

}  // namespace vexadec
