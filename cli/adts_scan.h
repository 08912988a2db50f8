// ADTS frame headers as the command-line decoder sees them: enough of the
// fixed and variable header (ISO/IEC 13818-7, 6.2) to find frames, step
// from one to the next and find the way back after damage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexadec {

struct AdtsHeader {
  int id = 0;
  int layer = 0;
  int protection_absent = 0;
  int profile = 0;
  int sampling_frequency_index = 0;
  int channel_configuration = 0;
  size_t aac_frame_length = 0;
  int number_of_raw_data_blocks_in_frame = 0;

  size_t headerBytes() const { return protection_absent ? 7 : 9; }
};

constexpr size_t kNoFrame = static_cast<size_t>(-1);

// Reads a header at data[0..size). False when the bytes cannot be a header:
// no syncword, layer not 0, a sampling index above 12, or a frame length
// too short to hold its own header.
bool parseAdtsHeader(const uint8_t* data, size_t size, AdtsHeader& out);

// Whether two headers can belong to the same stream (equal fixed fields
// that matter for decoding).
bool sameAdtsStream(const AdtsHeader& a, const AdtsHeader& b);

// A frame at `pos` is confirmed when its header is valid and the next one
// begins where it says: a valid header of the same stream, or the end of
// the data exactly.
bool isConfirmedAdtsFrame(const uint8_t* data, size_t size, size_t pos);

// The first confirmed frame at or after `from`, or kNoFrame.
size_t findAdtsFrame(const uint8_t* data, size_t size, size_t from);

// Sampling rate of an index 0..11 (ISO/IEC 14496-3, Table 1.18); 0 otherwise.
int adtsSampleRate(int sampling_frequency_index);

}  // namespace vexadec
