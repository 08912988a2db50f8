#include "adts_scan.h"

#include "vexa/vexa_adts.h"

namespace vexadec {

bool parseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out) {
  VexaAdtsHeader v;
  if (!vexa_adts_parse(data, size, &v)) return false;
  AdtsHeader h;
  h.id = v.id;
  h.layer = 0;
  h.protection_absent = v.protection_absent;
  h.profile = v.profile;
  h.sampling_frequency_index = v.sampling_frequency_index;
  h.channel_configuration = v.channel_configuration;
  h.aac_frame_length = size_t(v.frame_length);
  h.number_of_raw_data_blocks_in_frame = v.raw_data_blocks - 1;
  out = h;
  return true;
}

bool sameAdtsStream(const AdtsHeader& a, const AdtsHeader& b) {
  return a.id == b.id && a.profile == b.profile &&
         a.sampling_frequency_index == b.sampling_frequency_index &&
         a.channel_configuration == b.channel_configuration;
}

bool isConfirmedAdtsFrame(const uint8_t* data, size_t size, size_t pos) {
  VexaAdtsHeader first, second;
  if (pos >= size || !vexa_adts_parse(data + pos, size - pos, &first)) return false;
  if (size_t(first.frame_length) > size - pos) return false;
  const size_t next = pos + size_t(first.frame_length);
  return next == size || (vexa_adts_parse(data + next, size - next, &second) &&
                          vexa_adts_same_stream(&first, &second));
}

size_t findAdtsFrame(const uint8_t* data, size_t size, size_t from) {
  size_t found = 0;
  VexaAdtsHeader h;
  if (from >= size || vexa_adts_find(data, size, from, 1, &found, &h) != VEXA_ADTS_FOUND)
    return kNoFrame;
  return found;
}

int adtsSampleRate(int sampling_frequency_index) {
  static const int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                                 24000, 22050, 16000, 12000, 11025, 8000};
  if (sampling_frequency_index < 0 || sampling_frequency_index > 11) return 0;
  return kRates[sampling_frequency_index];
}

}  // namespace vexadec
