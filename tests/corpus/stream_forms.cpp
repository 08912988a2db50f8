#include "corpus/stream_forms.h"

#include "support/bit_writer.h"

namespace vexa_corpus {
namespace {

constexpr int kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                            24000, 22050, 16000, 12000, 11025, 8000};

// MSB-first reader over a byte range; reads past the end give zero bits and
// set `overrun`.
class BitCursor {
 public:
  BitCursor(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  uint32_t get(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      const std::size_t byte = pos_ / 8;
      uint32_t bit = 0;
      if (byte < size_)
        bit = (data_[byte] >> (7 - pos_ % 8)) & 1u;
      else
        overrun = true;
      v = (v << 1) | bit;
      ++pos_;
    }
    return v;
  }
  void align() { pos_ = (pos_ + 7) / 8 * 8; }
  bool overrun = false;

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The programs of channel_configuration 1..7 (ISO/IEC 14496-3, Table 1.19),
// with the element tags counted per element type in stream order.
ProgramLayout standardLayout(int channel_configuration) {
  ProgramLayout l;
  auto sce = [](int tag) { return PceElement{false, tag}; };
  auto cpe = [](int tag) { return PceElement{true, tag}; };
  switch (channel_configuration) {
    case 1:
      l.front = {sce(0)};
      break;
    case 2:
      l.front = {cpe(0)};
      break;
    case 3:
      l.front = {sce(0), cpe(0)};
      break;
    case 4:
      l.front = {sce(0), cpe(0)};
      l.back = {sce(1)};
      break;
    case 5:
      l.front = {sce(0), cpe(0)};
      l.back = {cpe(1)};
      break;
    case 6:
      l.front = {sce(0), cpe(0)};
      l.back = {cpe(1)};
      l.lfe_tags = {0};
      break;
    case 7:
      l.front = {sce(0), cpe(0), cpe(1)};
      l.back = {cpe(2)};
      l.lfe_tags = {0};
      break;
    default:
      break;
  }
  return l;
}

// Parses the program_config_element that opens a raw data block.
bool parseInBandPce(const uint8_t* block, std::size_t size, ProgramLayout* l, std::string* error) {
  BitCursor r(block, size);
  if (r.get(3) != 5) {
    *error = "channel_configuration 0 but the first raw data block does not open with a PCE";
    return false;
  }
  l->element_instance_tag = int(r.get(4));
  if (r.get(2) != 1) {
    *error = "in-band PCE object_type is not LC";
    return false;
  }
  r.get(4);  // sampling_frequency_index: the ADTS header's is used
  const int front = int(r.get(4)), side = int(r.get(4)), back = int(r.get(4));
  const int lfe = int(r.get(2)), assoc = int(r.get(3)), cc = int(r.get(4));
  if (r.get(1)) r.get(4);  // mono_mixdown
  if (r.get(1)) r.get(4);  // stereo_mixdown
  if (r.get(1)) r.get(3);  // matrix_mixdown_idx, pseudo_surround_enable
  if (assoc != 0 || cc != 0) {
    *error = "in-band PCE with data or coupling elements";
    return false;
  }
  auto elements = [&](int n, std::vector<PceElement>* out) {
    for (int i = 0; i < n; ++i) {
      PceElement e;
      e.is_cpe = r.get(1) != 0;
      e.tag = int(r.get(4));
      out->push_back(e);
    }
  };
  elements(front, &l->front);
  elements(side, &l->side);
  elements(back, &l->back);
  for (int i = 0; i < lfe; ++i) l->lfe_tags.push_back(int(r.get(4)));
  r.align();  // the block starts on a byte boundary of the input
  const int comment_bytes = int(r.get(8));
  for (int i = 0; i < comment_bytes; ++i) l->comment.push_back(uint8_t(r.get(8)));
  if (r.overrun) {
    *error = "in-band PCE runs past the first raw data block";
    return false;
  }
  return true;
}

void writePce(vexa_test::BitWriter& w, const ProgramLayout& l, int sampling_frequency_index) {
  w.put(uint32_t(l.element_instance_tag), 4);
  w.put(1, 2);  // object_type: LC
  w.put(uint32_t(sampling_frequency_index), 4);
  w.put(uint32_t(l.front.size()), 4);
  w.put(uint32_t(l.side.size()), 4);
  w.put(uint32_t(l.back.size()), 4);
  w.put(uint32_t(l.lfe_tags.size()), 2);
  w.put(0, 3);  // num_assoc_data_elements
  w.put(0, 4);  // num_valid_cc_elements
  w.put(0, 1);  // mono_mixdown_present
  w.put(0, 1);  // stereo_mixdown_present
  w.put(0, 1);  // matrix_mixdown_idx_present
  for (const auto* group : {&l.front, &l.side, &l.back})
    for (const PceElement& e : *group) {
      w.put(e.is_cpe ? 1 : 0, 1);
      w.put(uint32_t(e.tag), 4);
    }
  for (int tag : l.lfe_tags) w.put(uint32_t(tag), 4);
  w.align();  // counted from the start of the stream, where the writer began
  w.put(uint32_t(l.comment.size()), 8);
  for (uint8_t b : l.comment) w.put(b, 8);
}

std::vector<uint8_t> adifHeader(const ProgramLayout& layout, int sampling_frequency_index,
                                const AdifVariant& v, int bitrate) {
  vexa_test::BitWriter w;
  for (char c : {'A', 'D', 'I', 'F'}) w.put(uint32_t(c), 8);
  w.put(v.copyright_id ? 1 : 0, 1);
  static const uint8_t kCopyright[9] = {0x76, 0x65, 0x78, 0x61, 0x80, 0xA9, 0xFF, 0x00, 0x31};
  if (v.copyright_id)
    for (uint8_t b : kCopyright) w.put(b, 8);
  w.put(0, 1);                        // original_copy
  w.put(0, 1);                        // home
  w.put(v.constant_rate ? 0 : 1, 1);  // bitstream_type
  w.put(uint32_t(bitrate), 23);
  w.put(v.leading_pce ? 1 : 0, 4);  // num_program_config_elements (count - 1)
  if (v.leading_pce) {
    // A mono program at another rate; the PCE after it replaces it.
    ProgramLayout decoy;
    decoy.element_instance_tag = 3;
    decoy.front = {PceElement{false, 5}};
    if (v.constant_rate) w.put(0, 20);
    writePce(w, decoy, sampling_frequency_index == 3 ? 4 : 3);
  }
  if (v.constant_rate) w.put(0x7FF, 20);  // adif_buffer_fullness
  writePce(w, layout, sampling_frequency_index);
  w.align();
  return w.bytes();
}

}  // namespace

int ProgramLayout::channels() const {
  int n = int(lfe_tags.size());
  for (const auto* group : {&front, &side, &back})
    for (const PceElement& e : *group) n += e.is_cpe ? 2 : 1;
  return n;
}

int nominalRate(int sampling_frequency_index) {
  return sampling_frequency_index >= 0 && sampling_frequency_index < 12
             ? kRates[sampling_frequency_index]
             : 0;
}

std::vector<int> StreamForms::adtsCallLengths() const {
  std::vector<int> lengths;
  for (const AdtsFrameInfo& f : frames) lengths.push_back(f.frame_length);
  return lengths;
}

std::vector<int> StreamForms::adifCallLengths() const {
  std::vector<int> lengths = raw_lengths;
  if (!lengths.empty()) lengths[0] += adif_header_bytes;
  return lengths;
}

bool buildStreamForms(const std::vector<uint8_t>& adts, const AdifVariant& variant,
                      StreamForms* forms, std::string* error) {
  *forms = StreamForms();
  forms->adts = adts;
  std::size_t pos = 0;
  while (pos < adts.size()) {
    if (adts.size() - pos < 7) {
      *error = "truncated ADTS header at byte " + std::to_string(pos);
      return false;
    }
    BitCursor r(adts.data() + pos, adts.size() - pos);
    AdtsFrameInfo f;
    f.offset = pos;
    if (r.get(12) != 0xFFF) {
      *error = "no ADTS syncword at byte " + std::to_string(pos);
      return false;
    }
    r.get(1);  // ID
    r.get(2);  // layer
    const bool protection_absent = r.get(1) != 0;
    f.profile = int(r.get(2));
    f.sampling_frequency_index = int(r.get(4));
    r.get(1);  // private_bit
    f.channel_configuration = int(r.get(3));
    r.get(4);  // original_copy, home, copyright bits
    f.frame_length = int(r.get(13));
    r.get(11);  // adts_buffer_fullness
    f.raw_blocks = int(r.get(2)) + 1;
    f.header_bytes = protection_absent ? 7 : 9;
    if (f.profile != 1 || f.raw_blocks != 1 || f.frame_length <= f.header_bytes ||
        pos + std::size_t(f.frame_length) > adts.size()) {
      *error = "unexpected ADTS frame at byte " + std::to_string(pos);
      return false;
    }
    if (forms->frames.empty()) {
      forms->sampling_frequency_index = f.sampling_frequency_index;
      forms->channel_configuration = f.channel_configuration;
    }
    forms->raw.insert(forms->raw.end(), adts.begin() + long(pos + std::size_t(f.header_bytes)),
                      adts.begin() + long(pos + std::size_t(f.frame_length)));
    forms->raw_lengths.push_back(f.frame_length - f.header_bytes);
    forms->frames.push_back(f);
    pos += std::size_t(f.frame_length);
  }
  if (forms->frames.empty()) {
    *error = "empty ADTS stream";
    return false;
  }

  if (forms->channel_configuration == 0) {
    if (!parseInBandPce(forms->raw.data(), std::size_t(forms->raw_lengths[0]), &forms->layout,
                        error))
      return false;
  } else {
    forms->layout = standardLayout(forms->channel_configuration);
  }
  const int rate = nominalRate(forms->sampling_frequency_index);
  const double seconds = double(forms->frames.size()) * 1024.0 / double(rate ? rate : 1);
  const int bitrate = int(double(adts.size()) * 8.0 / seconds) & 0x7FFFFF;
  forms->adif = adifHeader(forms->layout, forms->sampling_frequency_index, variant, bitrate);
  forms->adif_header_bytes = int(forms->adif.size());
  forms->adif.insert(forms->adif.end(), forms->raw.begin(), forms->raw.end());
  return true;
}

}  // namespace vexa_corpus
