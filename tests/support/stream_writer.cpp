#include "support/stream_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/huffman_writer.h"

namespace vexa_test {

namespace {

constexpr int kEightShort = 2;

struct BandTables {
  BandTable long_bands[12];
  BandTable short_bands[12];
};

// Lines of swb_offsets.txt: index, rate, "long" or "short", num_swb, then
// the num_swb + 1 offsets.
BandTables loadBandTables() {
  BandTables t;
  const std::string path = std::string(VEXA_SOURCE_DIR) + "/data/tables/swb_offsets.txt";
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int index = -1, rate = 0;
    std::string kind;
    BandTable table;
    if (!(fields >> index >> rate >> kind >> table.num_swb)) continue;
    if (index < 0 || index >= 12) continue;
    for (int i = 0, v = 0; i <= table.num_swb && fields >> v; ++i) table.offsets.push_back(v);
    (kind == "long" ? t.long_bands : t.short_bands)[index] = table;
  }
  return t;
}

const BandTables& bandTables() {
  static const BandTables tables = loadBandTables();
  return tables;
}

bool isShort(const IcsInfoSpec& ics) { return ics.window_sequence == kEightShort; }

void writeIcsInfo(BitWriter& w, const IcsInfoSpec& ics) {
  w.put(uint32_t(ics.ics_reserved_bit), 1);
  w.put(uint32_t(ics.window_sequence), 2);
  w.put(uint32_t(ics.window_shape), 1);
  if (isShort(ics)) {
    w.put(uint32_t(ics.max_sfb), 4);
    w.put(uint32_t(ics.scale_factor_grouping), 7);
  } else {
    w.put(uint32_t(ics.max_sfb), 6);
    w.put(uint32_t(ics.predictor_data_present), 1);
  }
}

// Codebook of every band below max_sfb per group, from the sections.
std::vector<std::vector<int>> bandCodebooks(const ChannelStreamSpec& cs, const IcsInfoSpec& ics,
                                            int groups) {
  std::vector<std::vector<int>> cb(size_t(groups), std::vector<int>(size_t(ics.max_sfb), 0));
  for (int g = 0; g < groups && g < int(cs.sections.size()); ++g) {
    int band = 0;
    for (const Section& s : cs.sections[size_t(g)])
      for (int i = 0; i < s.length; ++i, ++band)
        if (band < ics.max_sfb) cb[size_t(g)][size_t(band)] = s.cb;
  }
  return cb;
}

void writeSectionData(BitWriter& w, const ChannelStreamSpec& cs, const IcsInfoSpec& ics,
                      int groups) {
  const int sect_bits = isShort(ics) ? 3 : 5;
  const int esc = (1 << sect_bits) - 1;
  for (int g = 0; g < groups && g < int(cs.sections.size()); ++g) {
    for (const Section& s : cs.sections[size_t(g)]) {
      w.put(uint32_t(s.cb), 4);
      int length = s.length;
      for (; length >= esc; length -= esc) w.put(uint32_t(esc), sect_bits);
      w.put(uint32_t(length), sect_bits);
    }
  }
}

void writeScalefactorData(BitWriter& w, const ChannelStreamSpec& cs,
                          const std::vector<std::vector<int>>& band_cb) {
  size_t next = 0;
  bool first_noise = true;
  for (const std::vector<int>& group : band_cb) {
    for (int cb : group) {
      if (cb == 0) continue;
      const bool pcm = cb == 13 && first_noise;
      const int code = next < cs.sf_codes.size() ? cs.sf_codes[next] : (pcm ? 256 : 0);
      ++next;
      if (pcm) {
        first_noise = false;
        w.put(uint32_t(code), 9);
      } else {
        writeScalefactorDelta(w, code);
      }
    }
  }
}

void writePulseData(BitWriter& w, const PulseSpec& p) {
  w.put(uint32_t(p.pulses.size() - 1), 2);
  w.put(uint32_t(p.pulse_start_sfb), 6);
  for (const auto& [offset, amp] : p.pulses) {
    w.put(uint32_t(offset), 5);
    w.put(uint32_t(amp), 4);
  }
}

void writeTnsData(BitWriter& w, const std::vector<TnsWindowSpec>& windows, bool short_window) {
  const int num_windows = short_window ? 8 : 1;
  for (int win = 0; win < num_windows; ++win) {
    const TnsWindowSpec none;
    const TnsWindowSpec& t = win < int(windows.size()) ? windows[size_t(win)] : none;
    w.put(uint32_t(t.filters.size()), short_window ? 1 : 2);
    if (t.filters.empty()) continue;
    w.put(uint32_t(t.coef_res), 1);
    for (const TnsFilterSpec& f : t.filters) {
      w.put(uint32_t(f.length), short_window ? 4 : 6);
      w.put(uint32_t(f.order), short_window ? 3 : 5);
      if (f.order == 0) continue;
      w.put(uint32_t(f.direction), 1);
      w.put(uint32_t(f.coef_compress), 1);
      const int bits = t.coef_res + 3 - f.coef_compress;
      for (int i = 0; i < f.order; ++i)
        w.put(uint32_t(i < int(f.coef.size()) ? f.coef[size_t(i)] : 0), bits);
    }
  }
}

// The tuples of every section of books 1..11, from the grouped values.
void writeSpectralData(BitWriter& w, const ChannelStreamSpec& cs, const WindowLayout& layout) {
  const int num_swb = layout.bands.num_swb;
  for (int g = 0; g < int(layout.group_length.size()) && g < int(cs.sections.size()); ++g) {
    int band = 0;
    for (const Section& s : cs.sections[size_t(g)]) {
      const int start = band < num_swb ? band : num_swb;
      const int end = band + s.length < num_swb ? band + s.length : num_swb;
      band += s.length;
      if (s.cb < 1 || s.cb > 11) continue;
      const int dim = s.cb <= 4 ? 4 : 2;
      for (int p = layout.position(g, start); p < layout.position(g, end); p += dim) {
        int values[4] = {};
        for (int j = 0; j < dim; ++j)
          if (size_t(p + j) < cs.x_quant.size()) values[j] = cs.x_quant[size_t(p + j)];
        writeSpectralTuple(w, s.cb, values);
      }
    }
  }
}

struct ElementWriter {
  BitWriter& w;
  int sampling_frequency_index;

  void operator()(const Sce& e) { channel(0, e.element_instance_tag, e.cs); }
  void operator()(const Lfe& e) { channel(3, e.element_instance_tag, e.cs); }
  void operator()(const Cpe& e) {
    w.put(1, 3);
    w.put(uint32_t(e.element_instance_tag), 4);
    w.put(uint32_t(e.common_window), 1);
    const IcsInfoSpec* common = nullptr;
    if (e.common_window == 1) {
      writeIcsInfo(w, e.ics);
      w.put(uint32_t(e.ms_mask_present), 2);
      if (e.ms_mask_present == 1) {
        const int groups = int(windowLayout(e.ics, sampling_frequency_index).group_length.size());
        for (int g = 0; g < groups; ++g)
          for (int sfb = 0; sfb < e.ics.max_sfb; ++sfb) {
            const bool given = g < int(e.ms_used.size()) && sfb < int(e.ms_used[size_t(g)].size());
            w.put(given ? uint32_t(e.ms_used[size_t(g)][size_t(sfb)]) : 0u, 1);
          }
      }
      common = &e.ics;
    }
    writeChannelStream(w, e.left, sampling_frequency_index, common);
    writeChannelStream(w, e.right, sampling_frequency_index, common);
  }
  void operator()(const Dse& e) {
    w.put(4, 3);
    w.put(uint32_t(e.element_instance_tag), 4);
    w.put(uint32_t(e.data_byte_align_flag), 1);
    const int count = int(e.bytes.size());
    w.put(uint32_t(count < 255 ? count : 255), 8);
    if (count >= 255) w.put(uint32_t(count - 255), 8);
    if (e.data_byte_align_flag == 1) w.align();
    for (uint8_t b : e.bytes) w.put(b, 8);
  }
  void operator()(const Fil& e) {
    w.put(6, 3);
    if (e.count >= 15 || e.escape) {
      w.put(15, 4);
      w.put(uint32_t(e.count - 14), 8);
    } else {
      w.put(uint32_t(e.count), 4);
    }
    if (e.count == 0) return;
    w.put(uint32_t(e.extension_type), 4);
    w.put(0xA, 4);
    for (int i = 1; i < e.count; ++i) w.put(0xA5, 8);
  }
  void operator()(const Pce& e) {
    w.put(5, 3);
    writePce(w, e.record);
  }
  void operator()(const Cce&) { w.put(2, 3); }
  void operator()(const End&) {
    w.put(7, 3);
    w.align();
  }
  void operator()(const Bits& e) { w.put(e.value, e.bits); }

  void channel(uint32_t id, int tag, const ChannelStreamSpec& cs) {
    w.put(id, 3);
    w.put(uint32_t(tag), 4);
    writeChannelStream(w, cs, sampling_frequency_index);
  }
};

}  // namespace

// An index without tables (12..15) has no bands: streams for it can carry
// side information but no spectral values.
const BandTable& longBands(int sampling_frequency_index) {
  static const BandTable none{0, {0}};
  if (sampling_frequency_index < 0 || sampling_frequency_index >= 12) return none;
  return bandTables().long_bands[sampling_frequency_index];
}
const BandTable& shortBands(int sampling_frequency_index) {
  static const BandTable none{0, {0}};
  if (sampling_frequency_index < 0 || sampling_frequency_index >= 12) return none;
  return bandTables().short_bands[sampling_frequency_index];
}

void writeAdtsHeader(BitWriter& w, const AdtsHeaderSpec& h) {
  w.put(0xFFF, 12);
  w.put(uint32_t(h.ID), 1);
  w.put(uint32_t(h.layer), 2);
  w.put(uint32_t(h.protection_absent), 1);
  w.put(uint32_t(h.profile), 2);
  w.put(uint32_t(h.sampling_frequency_index), 4);
  w.put(uint32_t(h.private_bit), 1);
  w.put(uint32_t(h.channel_configuration), 3);
  w.put(uint32_t(h.original_copy), 1);
  w.put(uint32_t(h.home), 1);
  w.put(uint32_t(h.copyright_identification_bit), 1);
  w.put(uint32_t(h.copyright_identification_start), 1);
  w.put(uint32_t(h.aac_frame_length < 0 ? 0 : h.aac_frame_length), 13);
  w.put(uint32_t(h.adts_buffer_fullness), 11);
  w.put(uint32_t(h.number_of_raw_data_blocks_in_frame), 2);
  if (h.protection_absent == 0) {
    for (int i = 0; i < h.number_of_raw_data_blocks_in_frame; ++i)
      w.put(uint32_t(size_t(i) < h.raw_data_block_position.size()
                         ? h.raw_data_block_position[size_t(i)]
                         : 0),
            16);
    w.put(uint32_t(h.crc_check), 16);
  }
}

void writePce(BitWriter& w, const PceRecord& p) {
  auto put = [&w](int32_t v, int bits) { w.put(uint32_t(v), bits); };
  put(p.element_instance_tag, 4);
  put(p.object_type, 2);
  put(p.sampling_frequency_index, 4);
  put(p.num_front_channel_elements, 4);
  put(p.num_side_channel_elements, 4);
  put(p.num_back_channel_elements, 4);
  put(p.num_lfe_channel_elements, 2);
  put(p.num_assoc_data_elements, 3);
  put(p.num_valid_cc_elements, 4);
  put(p.mono_mixdown_present, 1);
  if (p.mono_mixdown_present == 1) put(p.mono_mixdown_element_number, 4);
  put(p.stereo_mixdown_present, 1);
  if (p.stereo_mixdown_present == 1) put(p.stereo_mixdown_element_number, 4);
  put(p.matrix_mixdown_idx_present, 1);
  if (p.matrix_mixdown_idx_present == 1) {
    put(p.matrix_mixdown_idx, 2);
    put(p.pseudo_surround_enable, 1);
  }
  for (int i = 0; i < p.num_front_channel_elements; ++i) {
    put(p.front_element_is_cpe[i], 1);
    put(p.front_element_tag_select[i], 4);
  }
  for (int i = 0; i < p.num_side_channel_elements; ++i) {
    put(p.side_element_is_cpe[i], 1);
    put(p.side_element_tag_select[i], 4);
  }
  for (int i = 0; i < p.num_back_channel_elements; ++i) {
    put(p.back_element_is_cpe[i], 1);
    put(p.back_element_tag_select[i], 4);
  }
  for (int i = 0; i < p.num_lfe_channel_elements; ++i) put(p.lfe_element_tag_select[i], 4);
  for (int i = 0; i < p.num_assoc_data_elements; ++i) put(p.assoc_data_element_tag_select[i], 4);
  for (int i = 0; i < p.num_valid_cc_elements; ++i) {
    put(p.cc_element_is_ind_sw[i], 1);
    put(p.valid_cc_element_tag_select[i], 4);
  }
  w.align();
  put(p.comment_field_bytes, 8);
  for (int i = 0; i < p.comment_field_bytes; ++i) put(p.comment_field_data[i], 8);
}

PceRecord makePce(const PceLayout& l) {
  PceRecord p{};
  p.element_instance_tag = l.element_instance_tag;
  p.object_type = l.object_type;
  p.sampling_frequency_index = l.sampling_frequency_index;
  p.num_front_channel_elements = int32_t(l.front.size());
  p.num_side_channel_elements = int32_t(l.side.size());
  p.num_back_channel_elements = int32_t(l.back.size());
  p.num_lfe_channel_elements = l.lfe;
  p.num_assoc_data_elements = l.assoc_data;
  p.num_valid_cc_elements = l.valid_cc;
  p.matrix_mixdown_idx_present = l.matrix_mixdown_idx_present;
  p.matrix_mixdown_idx = l.matrix_mixdown_idx;
  p.pseudo_surround_enable = l.pseudo_surround_enable;
  // Tags count up through the elements of each list.
  for (size_t i = 0; i < l.front.size(); ++i) {
    p.front_element_is_cpe[i] = l.front[i];
    p.front_element_tag_select[i] = int32_t(i);
  }
  for (size_t i = 0; i < l.side.size(); ++i) {
    p.side_element_is_cpe[i] = l.side[i];
    p.side_element_tag_select[i] = int32_t(i);
  }
  for (size_t i = 0; i < l.back.size(); ++i) {
    p.back_element_is_cpe[i] = l.back[i];
    p.back_element_tag_select[i] = int32_t(i);
  }
  for (int i = 0; i < l.lfe; ++i) p.lfe_element_tag_select[i] = i;
  for (int i = 0; i < l.assoc_data; ++i) p.assoc_data_element_tag_select[i] = i;
  for (int i = 0; i < l.valid_cc; ++i) p.valid_cc_element_tag_select[i] = i;
  p.comment_field_bytes = int32_t(l.comment.size());
  for (size_t i = 0; i < l.comment.size(); ++i) p.comment_field_data[i] = l.comment[i];
  return p;
}

void writeAdifHeader(BitWriter& w, const AdifHeaderSpec& h) {
  for (uint8_t b : h.adif_id) w.put(b, 8);
  w.put(uint32_t(h.copyright_id_present), 1);
  if (h.copyright_id_present == 1)
    for (uint8_t b : h.copyright_id) w.put(b, 8);
  w.put(uint32_t(h.original_copy), 1);
  w.put(uint32_t(h.home), 1);
  w.put(uint32_t(h.bitstream_type), 1);
  w.put(uint32_t(h.bitrate), 23);
  w.put(uint32_t(h.pces.size() - 1), 4);
  for (const PceRecord& pce : h.pces) {
    if (h.bitstream_type == 0) w.put(uint32_t(h.adif_buffer_fullness), 20);
    writePce(w, pce);
  }
  w.align();
}

int WindowLayout::position(int g, int sfb) const {
  int base = 0;
  for (int i = 0; i < g; ++i) base += 128 * group_length[size_t(i)];
  const int windows = num_windows == 1 ? 1 : group_length[size_t(g)];
  return base + bands.offsets[size_t(sfb)] * windows;
}

WindowLayout windowLayout(const IcsInfoSpec& ics, int sampling_frequency_index) {
  WindowLayout layout;
  if (!isShort(ics)) {
    layout.group_length = {1};
    layout.bands = longBands(sampling_frequency_index);
    return layout;
  }
  layout.num_windows = 8;
  layout.bands = shortBands(sampling_frequency_index);
  // A set bit 6 - i puts window i + 1 into the group of window i.
  layout.group_length = {1};
  for (int i = 0; i < 7; ++i) {
    if ((ics.scale_factor_grouping >> (6 - i)) & 1)
      ++layout.group_length.back();
    else
      layout.group_length.push_back(1);
  }
  return layout;
}

void writeChannelStream(BitWriter& w, const ChannelStreamSpec& cs, int sampling_frequency_index,
                        const IcsInfoSpec* common) {
  const IcsInfoSpec& ics = common ? *common : cs.ics;
  const WindowLayout layout = windowLayout(ics, sampling_frequency_index);
  const int groups = int(layout.group_length.size());

  w.put(uint32_t(cs.global_gain), 8);
  if (common == nullptr) writeIcsInfo(w, ics);
  writeSectionData(w, cs, ics, groups);
  writeScalefactorData(w, cs, bandCodebooks(cs, ics, groups));
  w.put(cs.pulse ? 1u : 0u, 1);
  if (cs.pulse) writePulseData(w, *cs.pulse);
  w.put(cs.tns ? 1u : 0u, 1);
  if (cs.tns) writeTnsData(w, *cs.tns, isShort(ics));
  w.put(uint32_t(cs.gain_control_data_present), 1);
  writeSpectralData(w, cs, layout);
}

void writeElements(BitWriter& w, const std::vector<Element>& elements,
                   int sampling_frequency_index) {
  ElementWriter writer{w, sampling_frequency_index};
  for (const Element& e : elements) std::visit(writer, e);
}

std::vector<uint8_t> rawDataBlock(const std::vector<Element>& elements,
                                  int sampling_frequency_index) {
  BitWriter w;
  writeElements(w, elements, sampling_frequency_index);
  return w.bytes();
}

std::vector<uint8_t> adtsFrame(const AdtsHeaderSpec& header, const std::vector<Element>& elements) {
  BitWriter body;
  writeElements(body, elements, header.sampling_frequency_index);
  AdtsHeaderSpec h = header;
  const int header_bytes =
      7 + (h.protection_absent == 0 ? 2 * h.number_of_raw_data_blocks_in_frame + 2 : 0);
  if (h.aac_frame_length < 0) h.aac_frame_length = header_bytes + int(body.bytes().size());
  BitWriter w;
  writeAdtsHeader(w, h);
  w.append(body);
  return w.bytes();
}

std::vector<uint8_t> adtsFrameOfBlocks(const AdtsHeaderSpec& header,
                                       const std::vector<std::vector<uint8_t>>& blocks,
                                       int block_crc) {
  AdtsHeaderSpec h = header;
  h.number_of_raw_data_blocks_in_frame = int(blocks.size()) - 1;
  const bool crc_words = h.protection_absent == 0 && blocks.size() > 1;
  std::vector<uint8_t> body;
  h.raw_data_block_position.clear();
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (b > 0) h.raw_data_block_position.push_back(int(body.size()));
    body.insert(body.end(), blocks[b].begin(), blocks[b].end());
    if (crc_words) {
      body.push_back(uint8_t(block_crc >> 8));
      body.push_back(uint8_t(block_crc));
    }
  }
  const int header_bytes =
      7 + (h.protection_absent == 0 ? 2 * h.number_of_raw_data_blocks_in_frame + 2 : 0);
  if (h.aac_frame_length < 0) h.aac_frame_length = header_bytes + int(body.size());
  BitWriter w;
  writeAdtsHeader(w, h);
  std::vector<uint8_t> frame = w.bytes();
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

ChannelStreamSpec silentStream(int max_sfb) {
  ChannelStreamSpec cs;
  cs.ics.max_sfb = max_sfb;
  if (max_sfb > 0) cs.sections = {{{0, max_sfb}}};
  return cs;
}

}  // namespace vexa_test
