#include "corpus/pcm_metrics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>

namespace vexa_corpus {
namespace {

constexpr std::size_t kFrame = 1024;
constexpr std::size_t kBands = 8;
constexpr double kEnergyFloor = 1e-9;  // per sample: -90 dB below full scale

// In-place radix-2 FFT of a power-of-two length.
void fft(std::vector<std::complex<double>>& x) {
  const std::size_t n = x.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  const double pi = std::acos(-1.0);
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * pi / double(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
}

void bandEnergies(const std::vector<float>& x, std::size_t start, double* bands) {
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> buf(kFrame);
  for (std::size_t i = 0; i < kFrame; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * pi * (double(i) + 0.5) / double(kFrame));
    buf[i] = w * double(x[start + i]);
  }
  fft(buf);
  const std::size_t per_band = kFrame / 2 / kBands;
  for (std::size_t b = 0; b < kBands; ++b) {
    double e = 0.0;
    for (std::size_t k = 0; k < per_band; ++k) e += std::norm(buf[b * per_band + k]);
    bands[b] = e;
  }
}

// Accumulates one frame's levels; the sums of the energies wait in total_db
// and worst_db's companion until finish().
struct EnergySums {
  double test = 0.0, ref = 0.0;
};

void addLevel(EnergyStats* s, EnergySums* sums, double e_test, double e_ref, double floor) {
  if (e_ref < floor) return;
  const double db = 10.0 * std::log10(std::max(e_test, 1e-30) / e_ref);
  s->mean_db += db;
  s->mean_abs_db += std::fabs(db);
  s->worst_db = std::max(s->worst_db, std::fabs(db));
  sums->test += e_test;
  sums->ref += e_ref;
  ++s->measured;
}

void finish(EnergyStats* s, const EnergySums& sums) {
  if (!s->measured) return;
  s->mean_db /= double(s->measured);
  s->mean_abs_db /= double(s->measured);
  s->total_db = 10.0 * std::log10(std::max(sums.test, 1e-30) / sums.ref);
}

}  // namespace

Planar deinterleave(const std::vector<float>& interleaved, int channels) {
  const std::size_t n = std::size_t(std::max(channels, 1));
  Planar out(n, std::vector<float>(interleaved.size() / n));
  for (std::size_t i = 0; i < out[0].size(); ++i)
    for (std::size_t c = 0; c < n; ++c) out[c][i] = interleaved[i * n + c];
  return out;
}

DiffStats compareSamples(const std::vector<float>& a, std::size_t a_start,
                         const std::vector<float>& b, std::size_t b_start, std::size_t n) {
  DiffStats s;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ref = b[b_start + i];
    if (std::fabs(ref) >= 32767.0 / 32768.0) {  // the integer output clips there
      ++s.clipped;
      continue;
    }
    const double d = std::fabs(double(a[a_start + i]) - ref);
    sum += d * d;
    if (d > s.max_abs) {
      s.max_abs = d;
      s.max_at = i;
    }
    ++s.count;
  }
  s.rms = s.count ? std::sqrt(sum / double(s.count)) : 0.0;
  return s;
}

std::vector<int> matchChannels(const Planar& target, std::size_t target_start,
                               const Planar& candidates) {
  std::vector<int> map;
  for (const std::vector<float>& t : target) {
    int best = -1;
    double best_err = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      const std::vector<float>& c = candidates[j];
      const std::size_t n =
          t.size() > target_start ? std::min(t.size() - target_start, c.size()) : 0;
      double err = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        const double d = double(t[target_start + i]) - double(c[i]);
        err += d * d;
      }
      if (err < best_err) {
        best_err = err;
        best = int(j);
      }
    }
    map.push_back(best);
  }
  return map;
}

EnergyStats compareFrameEnergy(const std::vector<float>& a, std::size_t a_start,
                               const std::vector<float>& b, std::size_t b_start,
                               std::size_t frames) {
  EnergyStats s;
  EnergySums sums;
  for (std::size_t f = 0; f < frames; ++f) {
    double ea = 0.0, eb = 0.0;
    for (std::size_t i = 0; i < kFrame; ++i) {
      ea += double(a[a_start + f * kFrame + i]) * a[a_start + f * kFrame + i];
      eb += double(b[b_start + f * kFrame + i]) * b[b_start + f * kFrame + i];
    }
    addLevel(&s, &sums, ea, eb, kEnergyFloor * double(kFrame));
  }
  finish(&s, sums);
  return s;
}

std::vector<EnergyStats> compareBandEnergy(const std::vector<float>& a, std::size_t a_start,
                                           const std::vector<float>& b, std::size_t b_start,
                                           std::size_t frames) {
  std::vector<EnergyStats> s(kBands);
  std::vector<EnergySums> sums(kBands);
  double ea[kBands], eb[kBands];
  // Energy of the floor level spread over one band of the windowed spectrum.
  const double floor = kEnergyFloor * double(kFrame) * double(kFrame) * 0.375 * 0.5 / kBands;
  for (std::size_t f = 0; f < frames; ++f) {
    bandEnergies(a, a_start + f * kFrame, ea);
    bandEnergies(b, b_start + f * kFrame, eb);
    double total = 0.0;
    for (double e : eb) total += e;
    // Bands more than 50 dB below the frame hold only the window's leakage
    // from the loud bands (the encoder's low-pass leaves them empty).
    const double band_floor = std::max(floor, total * 1e-5);
    for (std::size_t k = 0; k < kBands; ++k) addLevel(&s[k], &sums[k], ea[k], eb[k], band_floor);
  }
  for (std::size_t k = 0; k < kBands; ++k) finish(&s[k], sums[k]);
  return s;
}

Limits accuracyClass(int k) {
  return {std::ldexp(1.0, -(k - 1)) / std::sqrt(12.0), std::ldexp(1.0, -(k - 2))};
}

const Limits kLimits24 = accuracyClass(22);
const Limits kLimits16 = {0.3 * kLsb16, 0.5 * kLsb16 + accuracyClass(22).max_abs};

void WorstTable::add(const std::string& key, const std::string& where, double rms, double max_abs) {
  Entry& e = entries_[key];
  if (rms >= e.rms) {
    e.rms = rms;
    e.rms_where = where;
  }
  if (max_abs >= e.max_abs) {
    e.max_abs = max_abs;
    e.max_where = where;
  }
}

void WorstTable::print(const char* title, const char* first, const char* second,
                       const char* unit) const {
  std::printf("%s\n", title);
  for (const auto& kv : entries_)
    std::printf("  %-36s worst %s %9.3g %s (%s), worst %s %9.3g %s (%s)\n", kv.first.c_str(), first,
                kv.second.rms, unit, kv.second.rms_where.c_str(), second, kv.second.max_abs, unit,
                kv.second.max_where.c_str());
}

}  // namespace vexa_corpus
