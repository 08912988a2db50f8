// AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1) with GASpecificConfig
// (4.4.1) and its program_config_element (4.4.1.1), as MP4's decoder
// specific info and LATM's StreamMuxConfig carry it.
#pragma once

#include <cstdint>
#include <string>

#include "bits.h"
#include "reader.h"

namespace vexadec {

// Parses an AudioSpecificConfig at the reader's position into `config`
// (object type, rate, channels, PCE, SBR/PS signalling, frame length).
// `length_known`: the config's end is the reader's end, so the trailing
// backward-compatible extension signalling may be read. False with `error`
// set when the bits are unreadable.
bool parseAudioSpecificConfig(Bits& bits, bool length_known, StreamConfig& config,
                              std::string& error);

// Whether vexa can decode the stream; when not, `error` names what it is.
// HE-AAC is decodable (its AAC-LC core) unless `strict`; `warning` then
// says what is left out.
bool checkDecodable(const StreamConfig& config, bool strict, std::string& error,
                    std::string& warning);

// Name of an MPEG-4 audio object type ("AAC Main", "HE-AAC (SBR)", ...).
std::string objectTypeName(int object_type);

// Sampling rate of a sampling_frequency_index 0..12 (Table 1.18), 0 otherwise.
int samplingRateOfIndex(int index);

}  // namespace vexadec
