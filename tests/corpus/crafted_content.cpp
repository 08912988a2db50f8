#include "corpus/crafted_content.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vexa_corpus {

using vexa_test::ChannelStreamSpec;
using vexa_test::IcsInfoSpec;
using vexa_test::PulseSpec;
using vexa_test::Section;
using vexa_test::TnsFilterSpec;
using vexa_test::TnsWindowSpec;
using vexa_test::WindowLayout;

namespace {

constexpr int kEightShort = 2;
constexpr int kMaxEscapeValue = 8191;

// Largest magnitude of each spectral book; book 11 with escapes.
constexpr int kBookMax[12] = {0, 1, 1, 2, 2, 4, 4, 7, 7, 12, 12, kMaxEscapeValue};

int chooseBook(int max_abs, Rng& rng) {
  if (max_abs == 0 && rng.chance(60)) return 0;
  std::vector<int> fits;
  for (int cb = 1; cb <= 11; ++cb)
    if (max_abs <= kBookMax[cb]) fits.push_back(cb);
  return fits[std::size_t(rng.uniform(0, int(fits.size()) - 1))];
}

int signOf(Rng& rng) { return rng.chance(50) ? 1 : -1; }

double gainOf(int sf) { return std::pow(2.0, 0.25 * (sf - 100)); }

// Consecutive bands of one book form one section.
std::vector<Section> sectionsOf(const std::vector<int>& books) {
  std::vector<Section> sections;
  for (int cb : books) {
    if (!sections.empty() && sections.back().cb == cb)
      ++sections.back().length;
    else
      sections.push_back({cb, 1});
  }
  return sections;
}

}  // namespace

uint32_t Rng::next() {
  // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return uint32_t((z ^ (z >> 31)) >> 32);
}

int Rng::uniform(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }

bool Rng::chance(int percent) { return uniform(0, 99) < percent; }

ChannelStreamSpec makeChannel(const IcsInfoSpec& ics, int sampling_frequency_index,
                              const ContentSpec& content, Rng& rng) {
  const WindowLayout layout = vexa_test::windowLayout(ics, sampling_frequency_index);
  const bool is_short = ics.window_sequence == kEightShort;
  const std::vector<int>& offsets = layout.bands.offsets;
  const int groups = int(layout.group_length.size());
  const int max_sfb = std::min(ics.max_sfb, layout.bands.num_swb);
  const int intensity_from = is_short ? content.intensity_short : content.intensity_long;
  // A coefficient of amplitude * half gives a time signal of about that peak.
  const double half = is_short ? 128.0 : 1024.0;

  ChannelStreamSpec cs;
  cs.ics = ics;
  cs.x_quant.assign(1024, 0);
  const std::vector<int> no_bands(static_cast<std::size_t>(max_sfb), 0);
  std::vector<std::vector<int>> book(static_cast<std::size_t>(groups), no_bands);
  std::vector<std::vector<int>> sf = book;

  for (int g = 0; g < groups; ++g) {
    const int windows = is_short ? layout.group_length[std::size_t(g)] : 1;
    for (int b = 0; b < max_sfb; ++b) {
      const int width = offsets[std::size_t(b) + 1] - offsets[std::size_t(b)];
      int& band_book = book[std::size_t(g)][std::size_t(b)];
      int& band_sf = sf[std::size_t(g)][std::size_t(b)];
      if (intensity_from >= 0 && b >= intensity_from) {
        band_book = rng.chance(50) ? 14 : 15;
        band_sf = rng.uniform(-4, 8);  // intensity position: scale 2^(-position/4)
        continue;
      }
      // The band's values, window after window (the grouped order).
      std::vector<int> block(std::size_t(windows * width), 0);
      const int noise = b < max_sfb * 2 / 3 ? content.noise : (content.noise + 1) / 2;
      for (int& v : block)
        if (rng.chance(40)) v = rng.uniform(-noise, noise);
      band_sf = rng.uniform(112, 130);
      bool tone_in_band = false;
      for (const Tone& tone : content.tones) {
        const int line = is_short ? tone.line / 8 : tone.line;
        if (line < offsets[std::size_t(b)] || line >= offsets[std::size_t(b) + 1]) continue;
        const double x = tone.amplitude * half;
        const bool ladder = content.escape_ladder && &tone == &content.tones.front();
        if (!tone_in_band) {
          const int target =
              ladder ? kMaxEscapeValue : rng.uniform(content.tone_q_min, content.tone_q_max);
          band_sf = 100 + int(std::ceil(4.0 * std::log2(x / std::pow(target, 4.0 / 3.0))));
          tone_in_band = true;
        }
        const int q =
            std::min(kMaxEscapeValue, int(std::lround(std::pow(x / gainOf(band_sf), 0.75))));
        const int sign = signOf(rng);
        for (int j = 0; j < windows; ++j)
          block[std::size_t(j * width + line - offsets[std::size_t(b)])] = sign * q;
        if (ladder) {
          // One value of each escape length on the other lines of the first window,
          // the longest at its largest value.
          int k = 0;
          for (int i = 0; i < width && k <= 8; ++i) {
            if (i == line - offsets[std::size_t(b)]) continue;
            const int low = 16 << k;
            const int magnitude = k == 8 ? kMaxEscapeValue : rng.uniform(low, 2 * low - 1);
            block[std::size_t(i)] = signOf(rng) * magnitude;
            ++k;
          }
        }
      }
      int max_abs = 0;
      for (int v : block) max_abs = std::max(max_abs, std::abs(v));
      band_book = chooseBook(max_abs, rng);
      if (band_book == 0) std::fill(block.begin(), block.end(), 0);
      const int start = layout.position(g, b);
      for (std::size_t i = 0; i < block.size(); ++i) cs.x_quant[std::size_t(start) + i] = block[i];
    }
  }

  // Scalefactor deltas in bitstream order; intensity positions have their
  // own accumulator from 0.
  cs.global_gain = 100;
  for (int g = 0, found = 0; g < groups && !found; ++g)
    for (int b = 0; b < max_sfb && !found; ++b) {
      const int cb = book[std::size_t(g)][std::size_t(b)];
      if (cb >= 1 && cb <= 11) {
        cs.global_gain = sf[std::size_t(g)][std::size_t(b)];
        found = 1;
      }
    }
  int last_sf = cs.global_gain, last_position = 0;
  for (int g = 0; g < groups; ++g) {
    cs.sections.push_back(sectionsOf(book[std::size_t(g)]));
    for (int b = 0; b < max_sfb; ++b) {
      const int cb = book[std::size_t(g)][std::size_t(b)];
      const int value = sf[std::size_t(g)][std::size_t(b)];
      if (cb == 0) continue;
      int& last = cb >= 14 ? last_position : last_sf;
      cs.sf_codes.push_back(value - last);
      last = value;
    }
  }
  return cs;
}

std::vector<TnsWindowSpec> makeTns(const IcsInfoSpec& ics, int sampling_frequency_index, Rng& rng) {
  const bool is_short = ics.window_sequence == kEightShort;
  const int num_swb = (is_short ? vexa_test::shortBands(sampling_frequency_index)
                                : vexa_test::longBands(sampling_frequency_index))
                          .num_swb;
  std::vector<TnsWindowSpec> windows(is_short ? 8 : 1);
  for (TnsWindowSpec& t : windows) {
    const int n_filt = is_short ? rng.uniform(0, 1) : rng.uniform(1, 3);
    t.coef_res = rng.uniform(0, 1);
    for (int f = 0; f < n_filt; ++f) {
      TnsFilterSpec filter;
      filter.length = is_short ? rng.uniform(3, 15) : rng.uniform(6, num_swb / 2);
      filter.order = is_short ? rng.uniform(1, 7) : (rng.chance(10) ? 0 : rng.uniform(1, 12));
      filter.direction = rng.uniform(0, 1);
      filter.coef_compress = rng.uniform(0, 1);
      const int bits = t.coef_res + 3 - filter.coef_compress;
      // |q| <= 2 of the 4-bit resolution, <= 1 of the 3-bit one: |k| < 0.65.
      const int limit = t.coef_res == 1 ? 2 : 1;
      for (int i = 0; i < filter.order; ++i)
        filter.coef.push_back(rng.uniform(-limit, limit) & ((1 << bits) - 1));
      t.filters.push_back(filter);
    }
  }
  return windows;
}

std::optional<PulseSpec> makePulses(const ChannelStreamSpec& cs, const IcsInfoSpec& ics,
                                    int sampling_frequency_index, Rng& rng) {
  if (ics.window_sequence == kEightShort || cs.sections.empty()) return std::nullopt;
  const vexa_test::BandTable& bands = vexa_test::longBands(sampling_frequency_index);
  const int max_sfb = std::min(ics.max_sfb, bands.num_swb);
  std::vector<int> book(std::size_t(max_sfb), 0);
  int band = 0;
  for (const Section& s : cs.sections[0])
    for (int i = 0; i < s.length && band < max_sfb; ++i) book[std::size_t(band++)] = s.cb;
  auto carriesValues = [&](int line) {
    for (int b = 0; b < max_sfb; ++b)
      if (line >= bands.offsets[std::size_t(b)] && line < bands.offsets[std::size_t(b) + 1])
        return book[std::size_t(b)] >= 1 && book[std::size_t(b)] <= 11;
    return false;
  };
  std::vector<int> starts;
  for (int b = 0; b < max_sfb / 2; ++b)
    if (book[std::size_t(b)] >= 1 && book[std::size_t(b)] <= 11) starts.push_back(b);
  if (starts.empty()) return std::nullopt;

  PulseSpec p;
  p.pulse_start_sfb = starts[std::size_t(rng.uniform(0, int(starts.size()) - 1))];
  int line = bands.offsets[std::size_t(p.pulse_start_sfb)];
  const int wanted = rng.uniform(1, 4);
  for (int i = 0; i < wanted; ++i) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int offset = rng.uniform(i == 0 ? 0 : 1, i == 0 ? 3 : 31);
      if (!carriesValues(line + offset)) continue;
      line += offset;
      p.pulses.emplace_back(offset, rng.uniform(1, 15));
      break;
    }
  }
  if (p.pulses.empty()) return std::nullopt;
  return p;
}

}  // namespace vexa_corpus
