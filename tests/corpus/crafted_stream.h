// Crafted stereo ADTS streams: one channel pair per raw data block, frame by
// frame from a plan of window sequences, shapes, groupings and stereo
// modes, with content from crafted_content.h; and what such a stream holds,
// read back from its specification, so a test can tell it covers what it
// claims to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corpus/crafted_content.h"
#include "support/stream_writer.h"

namespace vexa_corpus {

constexpr int kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3;

struct ChannelPlan {
  ContentSpec content;
  bool tns = false;
  bool pulses = false;
};

// Per-frame lists are cycled when shorter than `sequences`.
struct PairPlan {
  int sampling_frequency_index = 4;
  std::vector<int> sequences;           // window_sequence per frame: the frame count
  std::vector<int> shapes = {0};        // window_shape per frame
  std::vector<int> groupings = {0x5B};  // scale_factor_grouping of successive short frames
  std::vector<int> common_windows = {1};
  // Frames without a common window: the right channel's own sequences and
  // shapes (empty: the left channel's).
  std::vector<int> right_sequences, right_shapes;
  std::vector<int> ms_masks = {1};  // ms_mask_present; with 1, ms_used at random
  ChannelPlan left, right;
  int long_max_sfb = 40, short_max_sfb = 13;
  uint64_t seed = 1;
};

// Raw data blocks (each a channel pair and END) and how many go into each
// ADTS frame (cycled; empty: one per frame).
struct CraftedStream {
  int sampling_frequency_index = 4;
  std::vector<std::vector<vexa_test::Element>> blocks;
  std::vector<int> blocks_per_frame;
};

CraftedStream pairStream(const PairPlan& plan);

// ADTS frames (channel_configuration 2, no CRC) holding the blocks.
std::vector<uint8_t> adtsStream(const CraftedStream& stream);

// What the blocks hold, counted over both channels of every frame.
struct StreamFacts {
  bool transition[4][4] = {};  // window_sequence of one frame -> the next, per channel
  int kbd_frames = 0;
  int shape_changes = 0;       // window_shape differs from the channel's previous frame
  int distinct_groupings = 0;  // of eight-short frames
  int independent_frames = 0;  // pairs without a common window
  int pulse_streams = 0;
  int max_escape = 0;                // largest quantised magnitude in a book 11 section
  int tns_long[2] = {};              // long-window TNS filters of order > 0, by direction
  int tns_short[2] = {};             // short-window filters, by direction
  int intensity_bands[3] = {};       // intensity bands by ms_mask_present 0, 1, 2
  int inverted_intensity_bands = 0;  // ... with ms_mask_present 1 and ms_used set
  int multi_block_frames = 0;
  bool allTransitions() const;  // the eight the standard allows
  std::string summary() const;
};

StreamFacts streamFacts(const CraftedStream& stream);

}  // namespace vexa_corpus
