#include "audio_config.h"

#include <vector>

#include "../messages.h"

namespace vexadec {

namespace {

// Copies bit fields into the library's PCE byte form as they are read.
class PceCopy {
 public:
  explicit PceCopy(Bits& in) : in_(in) {}
  uint32_t field(int n) {
    const uint32_t v = in_.read(n);
    for (int i = n - 1; i >= 0; --i) put((v >> i) & 1u);
    return v;
  }
  // byte_alignment(): the source relative to its own start, the copy
  // relative to the element's first bit, as the byte form has it.
  void align() {
    in_.align();
    while (count_ % 8) put(0);
  }
  std::vector<uint8_t> bytes() const { return out_; }

 private:
  void put(uint32_t b) {
    if (count_ % 8 == 0) out_.push_back(0);
    if (b) out_.back() = uint8_t(out_.back() | (0x80u >> (count_ % 8)));
    ++count_;
  }
  Bits& in_;
  std::vector<uint8_t> out_;
  size_t count_ = 0;
};

bool programConfigElement(Bits& bits, StreamConfig& c) {
  PceCopy p(bits);
  p.field(4);  // element_instance_tag
  p.field(2);  // object_type
  p.field(4);  // sampling_frequency_index
  const uint32_t front = p.field(4), side = p.field(4), back = p.field(4);
  const uint32_t lfe = p.field(2), assoc = p.field(3), cc = p.field(4);
  if (p.field(1)) p.field(4);  // mono_mixdown
  if (p.field(1)) p.field(4);  // stereo_mixdown
  if (p.field(1)) p.field(3);  // matrix_mixdown_idx, pseudo_surround_enable
  for (uint32_t i = 0; i < front + side + back; ++i) p.field(5);  // is_cpe, tag_select
  for (uint32_t i = 0; i < lfe + assoc; ++i) p.field(4);
  for (uint32_t i = 0; i < cc; ++i) p.field(5);
  p.align();
  const uint32_t comment = p.field(8);
  for (uint32_t i = 0; i < comment; ++i) p.field(8);
  if (bits.overrun()) return false;
  c.pce = p.bytes();
  return true;
}

int audioObjectType(Bits& bits) {
  int aot = int(bits.read(5));
  if (aot == 31) aot = 32 + int(bits.read(6));
  return aot;
}

int samplingFrequency(Bits& bits, int& index) {
  index = int(bits.read(4));
  if (index == 15) {
    index = -1;
    return int(bits.read(24));
  }
  return samplingRateOfIndex(index);
}

bool isGeneralAudio(int aot) {
  switch (aot) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
      return true;
    default:
      return false;
  }
}

}  // namespace

int samplingRateOfIndex(int index) {
  static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
  return index >= 0 && index <= 12 ? kRates[index] : 0;
}

std::string objectTypeName(int aot) {
  switch (aot) {
    case 1:
      return "AAC Main";
    case 2:
      return "AAC LC";
    case 3:
      return "AAC SSR";
    case 4:
      return "AAC LTP";
    case 5:
      return "HE-AAC (SBR)";
    case 6:
      return "AAC Scalable";
    case 7:
      return "TwinVQ";
    case 8:
      return "CELP";
    case 9:
      return "HVXC";
    case 17:
      return "ER AAC LC";
    case 19:
      return "ER AAC LTP";
    case 20:
      return "ER AAC Scalable";
    case 22:
      return "ER BSAC";
    case 23:
      return "ER AAC LD";
    case 29:
      return "HE-AACv2 (SBR+PS)";
    case 32:
    case 33:
    case 34:
      return "MPEG-1/2 Layer " + std::to_string(aot - 31);
    case 36:
      return "ALS";
    case 39:
      return "ER AAC ELD";
    case 42:
      return "USAC";
    default:
      return "audio object type " + std::to_string(aot);
  }
}

bool parseAudioSpecificConfig(Bits& bits, bool length_known, StreamConfig& c, std::string& error) {
  c.sbr = -1;
  c.ps = -1;
  c.pce.clear();
  int aot = audioObjectType(bits);
  int index = -1;
  c.sample_rate = samplingFrequency(bits, index);
  c.sampling_index = index;
  c.channel_configuration = int(bits.read(4));
  int extension = 0;
  if (aot == 5 || aot == 29) {
    extension = 5;
    c.sbr = 1;
    if (aot == 29) c.ps = 1;
    int ext_index = -1;
    c.extension_rate = samplingFrequency(bits, ext_index);
    aot = audioObjectType(bits);
    if (aot == 22) bits.read(4);  // extensionChannelConfiguration
  }
  c.object_type = aot;
  if (isGeneralAudio(aot)) {
    c.frame_960 = bits.bit() != 0;  // frameLengthFlag
    if (bits.bit()) bits.read(14);  // dependsOnCoreCoder: coreCoderDelay
    const bool extension_flag = bits.bit() != 0;
    if (c.channel_configuration == 0 && !programConfigElement(bits, c)) {
      error = "the AudioSpecificConfig's program configuration element is cut short";
      return false;
    }
    if (aot == 6 || aot == 20) bits.read(3);  // layerNr
    if (extension_flag) {
      if (aot == 22) bits.read(16);  // numOfSubFrame, layer_length
      if (aot == 17 || aot == 19 || aot == 20 || aot == 23) bits.read(3);
      bits.bit();  // extensionFlag3
    }
  } else {
    // Not general audio: nothing more that vexa could use.
    return !bits.overrun() || (error = "the AudioSpecificConfig is cut short", false);
  }
  switch (aot) {
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 39:
      bits.read(2);  // epConfig
      break;
    default:
      break;
  }
  if (bits.overrun()) {
    error = "the AudioSpecificConfig is cut short";
    return false;
  }
  // Backward-compatible signalling of SBR and PS after the core's config.
  if (length_known && extension != 5 && bits.left() >= 16) {
    if (bits.read(11) == 0x2B7) {
      const int ext_aot = audioObjectType(bits);
      if (ext_aot == 5) {
        c.sbr = int(bits.bit());
        if (c.sbr == 1) {
          int ext_index = -1;
          c.extension_rate = samplingFrequency(bits, ext_index);
          if (bits.left() >= 12 && bits.read(11) == 0x548) c.ps = int(bits.bit());
        }
      }
    }
    if (bits.overrun()) {  // a malformed extension says nothing
      c.sbr = -1;
      c.ps = -1;
    }
  }
  return true;
}

bool checkDecodable(const StreamConfig& c, bool strict, std::string& error, std::string& warning) {
  if (c.object_type != 2) {
    error = c.object_type == 1   ? message(Msg::ProfileMain)
            : c.object_type == 3 ? message(Msg::ProfileSsr)
            : c.object_type == 4 ? message(Msg::ProfileLtp)
                                 : message(Msg::NotAacLc, {objectTypeName(c.object_type)});
    return false;
  }
  if (c.frame_960) {
    error = message(Msg::Frames960);
    return false;
  }
  if (c.sampling_index == 12) {
    error = message(Msg::SamplingIndex12);
    return false;
  }
  if (c.sample_rate < 8000 || c.sample_rate > 96000) {
    error = "the sampling rate " + std::to_string(c.sample_rate) + " Hz is not supported";
    return false;
  }
  if (c.channel_configuration > 7) {
    error =
        "channel configuration " + std::to_string(c.channel_configuration) + " is not supported";
    return false;
  }
  if (c.sbr == 1) {
    const std::string kind = c.ps == 1 ? "HE-AACv2 (SBR+PS)" : "HE-AAC (SBR)";
    if (strict) {
      error = message(Msg::SbrRefused, {kind, std::to_string(c.sample_rate)});
      return false;
    }
    warning = message(Msg::SbrCoreOnly, {kind, std::to_string(c.sample_rate)});
  }
  return true;
}

}  // namespace vexadec
