// Which speaker each decoded channel feeds, as far as the stream says:
// from the ADTS channel_configuration (ISO/IEC 14496-3, Table 1.19) or from
// the program configuration element. Speakers are WAVE_FORMAT_EXTENSIBLE
// channel-mask bits, so the WAV order is ascending bit order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexa/vexa.h"

namespace vexadec {

enum Speaker : uint32_t {
  kFrontLeft = 0x1,
  kFrontRight = 0x2,
  kFrontCenter = 0x4,
  kLowFrequency = 0x8,
  kBackLeft = 0x10,
  kBackRight = 0x20,
  kFrontLeftOfCenter = 0x40,
  kFrontRightOfCenter = 0x80,
  kBackCenter = 0x100,
  kSideLeft = 0x200,
  kSideRight = 0x400,
};

// Speakers in the decoder's channel order (element order); empty when unknown.
using Layout = std::vector<uint32_t>;

Layout layoutFromChannelConfiguration(int channel_configuration);
// Front elements centre outwards, then side, back and LFE elements.
// Empty when the element set has no unambiguous speaker assignment.
Layout layoutFromPce(const PceRecord& pce);
// The layout that needs no description: mono or stereo.
Layout layoutForChannelCount(int channels);

// "FC FL FR BL BR LFE".
std::string layoutName(const Layout& layout);

// The interleave position of each decoder channel that puts the speakers
// into WAV order (ascending mask bits).
std::vector<int32_t> wavOrderMap(const Layout& layout);

// The channel mask of the output when decoder channel c goes to position
// map[c]: the speakers' bits if they then stand in WAV order, else 0.
uint32_t channelMaskFor(const Layout& layout, const std::vector<int32_t>& map);

}  // namespace vexadec
