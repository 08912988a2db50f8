#include "corpus/crafted_stream.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <variant>

namespace vexa_corpus {

using vexa_test::ChannelStreamSpec;
using vexa_test::Cpe;
using vexa_test::Element;
using vexa_test::IcsInfoSpec;

namespace {

template <typename T>
T cycled(const std::vector<T>& v, std::size_t i) {
  return v[i % v.size()];
}

ChannelStreamSpec channel(const IcsInfoSpec& ics, int sfi, const ChannelPlan& plan, Rng& rng) {
  ChannelStreamSpec cs = makeChannel(ics, sfi, plan.content, rng);
  if (plan.tns) cs.tns = makeTns(ics, sfi, rng);
  if (plan.pulses) cs.pulse = makePulses(cs, ics, sfi, rng);
  return cs;
}

IcsInfoSpec icsInfo(const PairPlan& plan, int sequence, int shape, int grouping) {
  IcsInfoSpec ics;
  ics.window_sequence = sequence;
  ics.window_shape = shape;
  ics.max_sfb = sequence == kEightShort ? plan.short_max_sfb : plan.long_max_sfb;
  ics.scale_factor_grouping = sequence == kEightShort ? grouping : 0;
  return ics;
}

// Book of every band of every group, from the sections.
std::vector<std::vector<int>> bandBooks(const ChannelStreamSpec& cs) {
  std::vector<std::vector<int>> books;
  for (const auto& group : cs.sections) {
    books.emplace_back();
    for (const vexa_test::Section& s : group)
      books.back().insert(books.back().end(), std::size_t(s.length), s.cb);
  }
  return books;
}

}  // namespace

CraftedStream pairStream(const PairPlan& plan) {
  CraftedStream out;
  const int sfi = plan.sampling_frequency_index;
  out.sampling_frequency_index = sfi;
  Rng rng(plan.seed);
  std::size_t short_frames = 0, right_short_frames = 0;
  for (std::size_t f = 0; f < plan.sequences.size(); ++f) {
    const int sequence = plan.sequences[f];
    const IcsInfoSpec ics =
        icsInfo(plan, sequence, cycled(plan.shapes, f),
                sequence == kEightShort ? cycled(plan.groupings, short_frames++) : 0);
    Cpe e;
    e.common_window = cycled(plan.common_windows, f);
    if (e.common_window == 1) {
      e.ics = ics;
      e.ms_mask_present = cycled(plan.ms_masks, f);
      if (e.ms_mask_present == 1) {
        const std::size_t groups = vexa_test::windowLayout(ics, sfi).group_length.size();
        e.ms_used.assign(groups, std::vector<int>(std::size_t(ics.max_sfb)));
        for (auto& group : e.ms_used)
          for (int& used : group) used = rng.chance(50) ? 1 : 0;
      }
      e.left = channel(ics, sfi, plan.left, rng);
      e.right = channel(ics, sfi, plan.right, rng);
    } else {
      const int right_sequence =
          plan.right_sequences.empty() ? sequence : cycled(plan.right_sequences, f);
      const int right_shape =
          plan.right_shapes.empty() ? ics.window_shape : cycled(plan.right_shapes, f);
      const IcsInfoSpec right_ics = icsInfo(
          plan, right_sequence, right_shape,
          right_sequence == kEightShort ? cycled(plan.groupings, 3 + right_short_frames++) : 0);
      e.left = channel(ics, sfi, plan.left, rng);
      e.right = channel(right_ics, sfi, plan.right, rng);
    }
    out.blocks.push_back({e, vexa_test::End{}});
  }
  return out;
}

std::vector<uint8_t> adtsStream(const CraftedStream& stream) {
  std::vector<uint8_t> bytes;
  std::size_t next = 0;
  for (std::size_t frame = 0; next < stream.blocks.size(); ++frame) {
    const std::size_t wanted =
        stream.blocks_per_frame.empty() ? 1 : std::size_t(cycled(stream.blocks_per_frame, frame));
    const std::size_t count = std::min(wanted, stream.blocks.size() - next);
    std::vector<Element> elements;
    for (std::size_t b = 0; b < count; ++b, ++next)
      elements.insert(elements.end(), stream.blocks[next].begin(), stream.blocks[next].end());
    vexa_test::AdtsHeaderSpec h;
    h.sampling_frequency_index = stream.sampling_frequency_index;
    h.channel_configuration = 2;
    h.number_of_raw_data_blocks_in_frame = int(count) - 1;
    const std::vector<uint8_t> frame_bytes = vexa_test::adtsFrame(h, elements);
    bytes.insert(bytes.end(), frame_bytes.begin(), frame_bytes.end());
  }
  return bytes;
}

bool StreamFacts::allTransitions() const {
  const int allowed[8][2] = {{kOnlyLong, kOnlyLong},     {kOnlyLong, kLongStart},
                             {kLongStart, kEightShort},  {kLongStart, kLongStop},
                             {kEightShort, kEightShort}, {kEightShort, kLongStop},
                             {kLongStop, kOnlyLong},     {kLongStop, kLongStart}};
  for (const auto& t : allowed)
    if (!transition[t[0]][t[1]]) return false;
  return true;
}

std::string StreamFacts::summary() const {
  int transitions = 0;
  for (const auto& row : transition)
    for (bool t : row) transitions += t;
  return "window transitions " + std::to_string(transitions) + (allTransitions() ? " (all)" : "") +
         ", KBD frames " + std::to_string(kbd_frames) + ", shape changes " +
         std::to_string(shape_changes) + ", groupings " + std::to_string(distinct_groupings) +
         ", independent pairs " + std::to_string(independent_frames) + ", pulse streams " +
         std::to_string(pulse_streams) + ", largest escape " + std::to_string(max_escape) +
         ", TNS long up/down " + std::to_string(tns_long[0]) + "/" + std::to_string(tns_long[1]) +
         ", short up/down " + std::to_string(tns_short[0]) + "/" + std::to_string(tns_short[1]) +
         ", intensity bands with ms_mask_present 0/1/2 " + std::to_string(intensity_bands[0]) +
         "/" + std::to_string(intensity_bands[1]) + "/" + std::to_string(intensity_bands[2]) +
         " (inverted " + std::to_string(inverted_intensity_bands) + "), multi-block frames " +
         std::to_string(multi_block_frames);
}

StreamFacts streamFacts(const CraftedStream& stream) {
  StreamFacts facts;
  std::set<int> groupings;
  int previous_sequence[2] = {-1, -1}, previous_shape[2] = {-1, -1};
  for (const auto& block : stream.blocks) {
    const Cpe* pair = std::get_if<Cpe>(&block.front());
    if (!pair) continue;
    facts.independent_frames += pair->common_window == 0;
    for (int c = 0; c < 2; ++c) {
      const ChannelStreamSpec& cs = c == 0 ? pair->left : pair->right;
      const IcsInfoSpec& ics = pair->common_window == 1 ? pair->ics : cs.ics;
      const bool is_short = ics.window_sequence == kEightShort;
      if (previous_sequence[c] >= 0)
        facts.transition[previous_sequence[c]][ics.window_sequence] = true;
      facts.kbd_frames += ics.window_shape;
      facts.shape_changes += previous_shape[c] >= 0 && previous_shape[c] != ics.window_shape;
      previous_sequence[c] = ics.window_sequence;
      previous_shape[c] = ics.window_shape;
      if (is_short) groupings.insert(ics.scale_factor_grouping);
      facts.pulse_streams += cs.pulse.has_value();
      if (cs.tns)
        for (const vexa_test::TnsWindowSpec& w : *cs.tns)
          for (const vexa_test::TnsFilterSpec& f : w.filters)
            if (f.order > 0) ++(is_short ? facts.tns_short : facts.tns_long)[f.direction & 1];

      const vexa_test::WindowLayout layout =
          vexa_test::windowLayout(ics, stream.sampling_frequency_index);
      const std::vector<std::vector<int>> books = bandBooks(cs);
      for (std::size_t g = 0; g < books.size(); ++g)
        for (std::size_t b = 0; b < books[g].size() && int(b) < ics.max_sfb; ++b) {
          const int cb = books[g][b];
          if (cb == 11) {
            const int from = layout.position(int(g), int(b)),
                      to = layout.position(int(g), int(b) + 1);
            for (int i = from; i < to; ++i)
              facts.max_escape = std::max(facts.max_escape, std::abs(cs.x_quant[std::size_t(i)]));
          }
          if (c == 1 && (cb == 14 || cb == 15) && pair->common_window == 1) {
            const int mask = pair->ms_mask_present;
            if (mask <= 2) ++facts.intensity_bands[mask];
            const bool used =
                g < pair->ms_used.size() && b < pair->ms_used[g].size() && pair->ms_used[g][b] == 1;
            facts.inverted_intensity_bands += mask == 1 && used;
          }
        }
    }
  }
  facts.distinct_groupings = int(groupings.size());
  std::size_t next = 0;
  for (std::size_t frame = 0; next < stream.blocks.size(); ++frame) {
    const std::size_t count =
        stream.blocks_per_frame.empty() ? 1 : std::size_t(cycled(stream.blocks_per_frame, frame));
    facts.multi_block_frames += count > 1 && next + 1 < stream.blocks.size();
    next += count;
  }
  return facts;
}

}  // namespace vexa_corpus
