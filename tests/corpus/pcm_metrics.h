// Measures between a decoded channel and a reference channel: sample
// differences for the exact comparisons, frame and band energies for
// streams with noise substitution (whose noise no two decoders share).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vexa_corpus {

using Planar = std::vector<std::vector<float>>;

// Splits interleaved samples into `channels` planar channels.
Planar deinterleave(const std::vector<float>& interleaved, int channels);

struct DiffStats {
  double rms = 0.0;
  double max_abs = 0.0;
  std::size_t max_at = 0;   // sample index of the largest difference
  std::size_t count = 0;    // samples compared
  std::size_t clipped = 0;  // samples left out: the reference is beyond full scale
};

// Compares a[a_start + i] with b[b_start + i] for i < n.
DiffStats compareSamples(const std::vector<float>& a, std::size_t a_start,
                         const std::vector<float>& b, std::size_t b_start, std::size_t n);

// For each channel of `target`, the channel of `candidates` closest to it,
// comparing target[target_start + i] with candidate[i]: how faad's channel
// order (its own, and mono as two channels) maps onto the bitstream order.
std::vector<int> matchChannels(const Planar& target, std::size_t target_start,
                               const Planar& candidates);

struct EnergyStats {
  double mean_db = 0.0;      // mean level difference (ours - reference) over the measured frames
  double mean_abs_db = 0.0;  // mean |level difference|
  double total_db = 0.0;     // level difference of the energies summed over the measured frames
  double worst_db = 0.0;     // largest single |level difference|
  std::size_t measured = 0;  // frames (or frame-bands) above the level floor
};

// Level difference of each 1024-sample frame, a[a_start + 1024 f] against
// b[b_start + 1024 f] for f < frames; frames whose reference energy is below
// the floor (-90 dB full scale) are left out.
EnergyStats compareFrameEnergy(const std::vector<float>& a, std::size_t a_start,
                               const std::vector<float>& b, std::size_t b_start,
                               std::size_t frames);

// The same in 8 equal frequency bands per frame (Hann-windowed 1024-point
// spectra), one EnergyStats per band; bands more than 50 dB below their
// frame are left out too.
std::vector<EnergyStats> compareBandEnergy(const std::vector<float>& a, std::size_t a_start,
                                           const std::vector<float>& b, std::size_t b_start,
                                           std::size_t frames);

// ---- Limits of the sample comparisons, at full scale 1.0 -------------------

constexpr double kLsb16 = 1.0 / 32768.0;

struct Limits {
  double rms;
  double max_abs;
};
// ISO/IEC 14496-26 accuracy class K: rms at most 2^-(K-1)/sqrt(12), peak
// at most 2^-(K-2) of full scale.
Limits accuracyClass(int k);
// 24-bit output: ISO/IEC 14496-26 accuracy class K = 22 against each
// reference, rms at most 2^-21/sqrt(12) (1.4e-7) and peak at most 2^-20
// (9.5e-7) of full scale. Measured worst over the corpus and the crafted
// streams: rms 7.1e-8 (the truncation to 24 bits alone gives 6.9e-8),
// peak 2.5e-7, both paths (they give the same bits).
extern const Limits kLimits24;
// 16-bit output against the float references: rounding to 16 bits (rms
// 1/sqrt(12) = 0.289 LSB, at most 0.5 LSB) and the 24-bit class: rms at
// most 0.3 LSB, peak at most 0.5 LSB + 2^-20. Measured worst 0.29 and
// 0.503 LSB.
extern const Limits kLimits16;

// The worst figures per key (reference and stream category), for a summary.
class WorstTable {
 public:
  void add(const std::string& key, const std::string& where, double rms, double max_abs);
  void print(const char* title, const char* first, const char* second, const char* unit) const;

 private:
  struct Entry {
    double rms = 0.0, max_abs = 0.0;
    std::string rms_where, max_where;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace vexa_corpus
