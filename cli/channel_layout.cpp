#include "channel_layout.h"

#include <algorithm>
#include <numeric>

namespace vexadec {

Layout layoutFromChannelConfiguration(int channel_configuration) {
  switch (channel_configuration) {
    case 1:
      return {kFrontCenter};
    case 2:
      return {kFrontLeft, kFrontRight};
    case 3:
      return {kFrontCenter, kFrontLeft, kFrontRight};
    case 4:
      return {kFrontCenter, kFrontLeft, kFrontRight, kBackCenter};
    case 5:
      return {kFrontCenter, kFrontLeft, kFrontRight, kBackLeft, kBackRight};
    case 6:
      return {kFrontCenter, kFrontLeft, kFrontRight, kBackLeft, kBackRight, kLowFrequency};
    case 7:
      return {kFrontCenter, kFrontLeftOfCenter, kFrontRightOfCenter, kFrontLeft,
              kFrontRight,  kBackLeft,          kBackRight,          kLowFrequency};
    default:
      return {};
  }
}

Layout layoutFromPce(const PceRecord& pce) {
  Layout out;
  // Front: an optional centre first, then pairs from the centre outwards.
  const int front = pce.num_front_channel_elements;
  int first_pair = 0;
  if (front >= 1 && !pce.front_element_is_cpe[0]) {
    out.push_back(kFrontCenter);
    first_pair = 1;
  }
  const int front_pairs = front - first_pair;
  if (front_pairs > 2) return {};
  for (int i = first_pair; i < front; ++i)
    if (!pce.front_element_is_cpe[i]) return {};
  if (front_pairs == 2) {
    out.push_back(kFrontLeftOfCenter);
    out.push_back(kFrontRightOfCenter);
  }
  if (front_pairs >= 1) {
    out.push_back(kFrontLeft);
    out.push_back(kFrontRight);
  }
  // Side: one pair at most.
  if (pce.num_side_channel_elements > 1) return {};
  if (pce.num_side_channel_elements == 1) {
    if (!pce.side_element_is_cpe[0]) return {};
    out.push_back(kSideLeft);
    out.push_back(kSideRight);
  }
  // Back: a pair, a centre, or a pair then a centre.
  const int back = pce.num_back_channel_elements;
  if (back > 2) return {};
  if (back >= 1 && pce.back_element_is_cpe[0]) {
    out.push_back(kBackLeft);
    out.push_back(kBackRight);
    if (back == 2) {
      if (pce.back_element_is_cpe[1]) return {};
      out.push_back(kBackCenter);
    }
  } else if (back == 1) {
    out.push_back(kBackCenter);
  } else if (back == 2) {
    return {};
  }
  if (pce.num_lfe_channel_elements > 1) return {};
  if (pce.num_lfe_channel_elements == 1) out.push_back(kLowFrequency);
  return out;
}

Layout layoutForChannelCount(int channels) {
  if (channels == 1) return {kFrontCenter};
  if (channels == 2) return {kFrontLeft, kFrontRight};
  return {};
}

std::string layoutName(const Layout& layout) {
  static const char* const kNames[] = {"FL",  "FR",  "FC", "LFE", "BL", "BR",
                                       "FLC", "FRC", "BC", "SL",  "SR"};
  std::string out;
  for (uint32_t speaker : layout) {
    int bit = 0;
    while (bit < 11 && speaker != (1u << bit)) ++bit;
    if (!out.empty()) out += ' ';
    out += bit < 11 ? kNames[bit] : "?";
  }
  return out;
}

std::vector<int32_t> wavOrderMap(const Layout& layout) {
  std::vector<int32_t> order(layout.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return layout[size_t(a)] < layout[size_t(b)]; });
  std::vector<int32_t> map(layout.size());
  for (size_t position = 0; position < order.size(); ++position)
    map[size_t(order[position])] = int32_t(position);
  return map;
}

uint32_t channelMaskFor(const Layout& layout, const std::vector<int32_t>& map) {
  if (layout.empty() || map.size() != layout.size()) return 0;
  std::vector<uint32_t> at(layout.size(), 0);
  for (size_t c = 0; c < layout.size(); ++c) {
    if (map[c] < 0 || size_t(map[c]) >= at.size() || at[size_t(map[c])] != 0) return 0;
    at[size_t(map[c])] = layout[c];
  }
  uint32_t mask = 0;
  for (size_t p = 0; p < at.size(); ++p) {
    if (p > 0 && at[p] <= at[p - 1]) return 0;
    mask |= at[p];
  }
  return mask;
}

}  // namespace vexadec
