// Spectral content for crafted test streams, stated as the stream writer
// takes it: a few tonal lines over moderate random values, with the
// sections, scalefactors, TNS filters and pulses chosen to fit them. The
// levels stay well below full scale (tones of a few thousand at 16-bit
// scale), so the integer output never clips.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/stream_writer.h"

namespace vexa_corpus {

// Deterministic generator: a stream is the same on every run.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint32_t next();
  int uniform(int lo, int hi);  // lo..hi inclusive
  bool chance(int percent);

 private:
  uint64_t state_;
};

struct Tone {
  int line;          // long-window line 0..1023; line / 8 in a short window
  double amplitude;  // about the peak of its time signal, 16-bit scale
};

struct ContentSpec {
  std::vector<Tone> tones;
  int noise = 2;  // largest |value| of the random lines
  // Quantised magnitude of a tone: the band's scalefactor is chosen so that
  // the tone's level comes out of a value in this range (escape codes from 16).
  int tone_q_min = 150, tone_q_max = 1500;
  // The band of the first tone listed also holds one value of every escape
  // length (16..31, 32..63, ..., 4096..8191, as far as the band is wide).
  bool escape_ladder = false;
  // Bands from here on use the intensity books 14 and 15 (right channel of
  // a pair), for long and for short windows; -1: none.
  int intensity_long = -1, intensity_short = -1;
};

// One channel stream under the given ics_info (its max_sfb bands are
// filled; a pair with a common window writes the shared ics_info instead).
vexa_test::ChannelStreamSpec makeChannel(const vexa_test::IcsInfoSpec& ics,
                                         int sampling_frequency_index, const ContentSpec& content,
                                         Rng& rng);

// TNS data for every window: one to three filters per long window, none or
// one per short window, of both directions and every coefficient width;
// reflection coefficients stay moderate (|k| below 0.65) and long-window
// orders at most 12, the standard's limit for Low Complexity.
std::vector<vexa_test::TnsWindowSpec> makeTns(const vexa_test::IcsInfoSpec& ics,
                                              int sampling_frequency_index, Rng& rng);

// One to four pulses on lines of bands that carry spectral values (books
// 1..11), or none if the stream has no such band. Long windows only: the
// standard allows no pulses with eight short windows.
std::optional<vexa_test::PulseSpec> makePulses(const vexa_test::ChannelStreamSpec& cs,
                                               const vexa_test::IcsInfoSpec& ics,
                                               int sampling_frequency_index, Rng& rng);

}  // namespace vexa_corpus
