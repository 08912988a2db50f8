// Filterbank: the inverse MDCT kernels of every level against the
// transform's definition, the overlap rules of each window sequence, and perfect
// reconstruction of a signal analysed by an independent forward MDCT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/kernel_levels.h"
#include "support/tools_core.h"
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"
#include "tools/tools.h"

using namespace vexa;

namespace {

// cos((2 pi / N)(n + n0)(k + 1/2)) with n0 = (N/2 + 1)/2, as a lookup of
// the integer phase (2n + N/2 + 1)(2k + 1) modulo 4N.
class MdctBasis {
 public:
  explicit MdctBasis(int32_t n) : n_(n), cos_(size_t(4 * n)) {
    for (int32_t i = 0; i < 4 * n; ++i) cos_[size_t(i)] = std::cos(2.0 * M_PI * i / (4.0 * n));
  }
  double operator()(int32_t n, int32_t k) const {
    const int64_t phase = int64_t(2 * n + n_ / 2 + 1) * (2 * k + 1) % (4 * n_);
    return cos_[size_t(phase)];
  }
  int32_t size() const { return n_; }

 private:
  int32_t n_;
  std::vector<double> cos_;
};

// y[n] = (2/N) sum_k X[k] cos(...), the IMDCT of ISO/IEC 14496-3.
std::vector<double> naiveImdct(const MdctBasis& basis, const std::vector<double>& x) {
  const int32_t n_out = basis.size();
  std::vector<double> y(static_cast<size_t>(n_out), 0.0);
  for (int32_t n = 0; n < n_out; ++n) {
    double s = 0.0;
    for (int32_t k = 0; k < n_out / 2; ++k)
      if (x[size_t(k)] != 0.0) s += x[size_t(k)] * basis(n, k);
    y[size_t(n)] = s * 2.0 / n_out;
  }
  return y;
}

// X[k] = 2 sum_n z[n] cos(...), the encoder's MDCT.
void naiveMdct(const MdctBasis& basis, const double* z, float* out) {
  const int32_t n_in = basis.size();
  for (int32_t k = 0; k < n_in / 2; ++k) {
    double s = 0.0;
    for (int32_t n = 0; n < n_in; ++n) s += z[n] * basis(n, k);
    out[k] = float(2.0 * s);
  }
}

// Windows from their definitions, in double.
std::vector<double> sineWindow(int32_t n) {
  std::vector<double> w(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) w[size_t(i)] = std::sin(M_PI * (i + 0.5) / n);
  return w;
}
double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int32_t k = 1; k < 100; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}
std::vector<double> kbdWindow(int32_t n, double alpha) {
  std::vector<double> kernel(static_cast<size_t>(n / 2 + 1));
  for (int32_t i = 0; i <= n / 2; ++i) {
    const double r = (i - n / 4.0) / (n / 4.0);
    kernel[size_t(i)] = besselI0(M_PI * alpha * std::sqrt(1.0 - r * r));
  }
  double total = 0.0;
  for (double v : kernel) total += v;
  std::vector<double> w(static_cast<size_t>(n));
  double run = 0.0;
  for (int32_t i = 0; i < n / 2; ++i) {
    run += kernel[size_t(i)];
    w[size_t(i)] = w[size_t(n - 1 - i)] = std::sqrt(run / total);
  }
  return w;
}

// Spectra of the three kinds the kernels are held to, for N outputs: white
// noise, a single line at every k, and the MDCT of full-scale sinusoids
// (sine window) of frequencies across the band.
std::vector<std::vector<float>> accuracySpectra(int32_t n, const MdctBasis& basis) {
  std::vector<std::vector<float>> spectra;
  std::mt19937 rng(17);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int32_t trial = 0; trial < 8; ++trial) {
    std::vector<float> x(static_cast<size_t>(n / 2));
    const double scale = std::pow(10.0, trial % 4);  // quiet to loud
    for (float& v : x) v = float(scale * g(rng));
    spectra.push_back(x);
  }
  for (int32_t k = 0; k < n / 2; ++k) {
    std::vector<float> x(size_t(n / 2), 0.0f);
    x[size_t(k)] = (k & 1) ? -1.0f : 1.0f;
    spectra.push_back(x);
  }
  const std::vector<double> window = sineWindow(n);
  for (double cycles : {0.7, 3.3, 41.5, 100.25, 0.3 * n, 0.49 * n - 0.6}) {
    std::vector<double> z(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      z[size_t(i)] = 32767.0 * std::sin(2.0 * M_PI * cycles * i / n + 0.4) * window[size_t(i)];
    std::vector<float> x(static_cast<size_t>(n / 2));
    naiveMdct(basis, z.data(), x.data());
    spectra.push_back(x);
  }
  return spectra;
}

// The transform's definition in double precision for a float spectrum;
// a single line by its basis function alone.
std::vector<double> exactImdct(const MdctBasis& basis, const std::vector<float>& x) {
  const int32_t n = basis.size();
  int32_t lines = 0, line = 0;
  for (int32_t k = 0; k < n / 2; ++k)
    if (x[size_t(k)] != 0.0f) ++lines, line = k;
  if (lines != 1) return naiveImdct(basis, std::vector<double>(x.begin(), x.end()));
  std::vector<double> y(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) y[size_t(i)] = 2.0 / n * double(x[size_t(line)]) * basis(i, line);
  return y;
}

// Every path within single-precision rounding of the definition: the worst
// error at most 4e-7 of the block's peak (2^-24 is 6e-8; a transform whose
// rounding grows through its stages, as recursive cosine factors near 2 do,
// reaches 1e-4). All paths run the same operations: the same bits.
TEST(Imdct, EveryPathMatchesTheDefinitionToSinglePrecision) {
  const std::vector<vexa_test::KernelLevel> levels = vexa_test::kernelLevels();
  for (int32_t n : {2048, 256}) {
    const MdctBasis basis(n);
    const int32_t q = n / 4;
    double worst = 0.0;
    int32_t index = 0;
    double kind_worst[3] = {0, 0, 0};  // noise, single lines, sinusoids
    for (const std::vector<float>& x : accuracySpectra(n, basis)) {
      const int32_t kind = index < 8 ? 0 : (index < 8 + n / 2 ? 1 : 2);
      ++index;
      const std::vector<double> want = exactImdct(basis, x);
      double peak = 0.0;
      for (double v : want) peak = std::fmax(peak, std::fabs(v));
      std::vector<float> reference;
      for (const vexa_test::KernelLevel& level : levels) {
        SCOPED_TRACE(level.name + " N " + std::to_string(n));
        std::vector<float> in(x), out(size_t(n), NAN);
        (n == 2048 ? level.kernels.imdct_long : level.kernels.imdct_short)(out.data(), in.data());
        double err = 0.0;
        for (int32_t i = 0; i < n; ++i)
          err = std::fmax(err, std::fabs(double(out[size_t(i)]) - want[size_t(i)]));
        worst = std::fmax(worst, err / peak);
        kind_worst[kind] = std::fmax(kind_worst[kind], err / peak);
        ASSERT_LE(err, 4e-7 * peak);
        // First half odd, second half even about their middles, exactly.
        for (int32_t r = 0; r < q; ++r) {
          ASSERT_EQ(out[size_t(q - 1 - r)], -out[size_t(q + r)]);
          ASSERT_EQ(out[size_t(3 * q - 1 - r)], out[size_t(3 * q + r)]);
        }
        if (reference.empty())
          reference = out;
        else
          ASSERT_EQ(std::memcmp(out.data(), reference.data(), sizeof(float) * size_t(n)), 0);
      }
    }
    std::printf(
        "N %d, %zu kernel levels: worst error %.3g of the block peak (noise %.3g, single lines "
        "%.3g, sinusoids %.3g)\n",
        n, levels.size(), worst, kind_worst[0], kind_worst[1], kind_worst[2]);
  }
}

class FilterbankTest : public ToolCoreTest {
 protected:
  void SetUp() override {
    ToolCoreTest::SetUp();
    rng_.seed(5);
  }

  void randomSpectrum(float scale = 100.0f) {
    std::uniform_real_distribution<float> d(-scale, scale);
    for (int32_t i = 0; i < 1024; ++i) spectrum(0)[i] = d(rng_);
  }
  // Runs one frame on slot 0; y receives imdctLong of the same spectrum.
  void frame(int32_t sequence, int32_t shape, std::vector<float>* y = nullptr) {
    stream(0).window_sequence = sequence;
    stream(0).window_shape = shape;
    if (y != nullptr) {
      std::vector<float> copy(spectrum(0), spectrum(0) + 1024);
      y->assign(2048, 0.0f);
      imdctLongScalar(y->data(), copy.data());
    }
    filterbank(core_->kernels, stream(0), time(), spectrum(0));
    EXPECT_EQ(stream(0).previous_window_shape, shape);
  }
  float* time() { return core_->time_buffer[0]; }
  std::vector<float> overlap() { return std::vector<float>(time() + 1024, time() + 2048); }

  std::mt19937 rng_;
};

TEST_F(FilterbankTest, SingleCoefficientAfterInitialisation) {
  const MdctBasis basis(2048);
  const std::vector<double> windows[2] = {sineWindow(2048), kbdWindow(2048, 4.0)};
  for (int32_t prev : {0, 1}) {
    for (int32_t k : {0, 7, 300, 1023}) {
      SetUp();
      stream(0).previous_window_shape = prev;
      std::memset(spectrum(0), 0, 1024 * sizeof(float));
      spectrum(0)[k] = 1.0f;
      frame(ONLY_LONG_SEQUENCE, 1 - prev);
      std::vector<double> want(2048);
      for (int32_t n = 0; n < 1024; ++n)
        want[size_t(n)] = windows[prev][size_t(n)] * (2.0 / 2048) * basis(n, k);
      for (int32_t n = 1024; n < 2048; ++n)
        want[size_t(n)] = windows[1 - prev][size_t(n)] * (2.0 / 2048) * basis(n, k);
      for (int32_t n = 0; n < 2048; ++n)
        ASSERT_NEAR(time()[n], want[size_t(n)], 1e-6 * 2.0 / 2048)
            << "prev " << prev << " k " << k << " n " << n;
    }
  }
}

TEST_F(FilterbankTest, ZeroSpectrumAfterLongOutputsTheOverlap) {
  randomSpectrum();
  frame(ONLY_LONG_SEQUENCE, 0);
  const std::vector<float> saved = overlap();
  std::memset(spectrum(0), 0, 1024 * sizeof(float));
  frame(ONLY_LONG_SEQUENCE, 1);
  for (int32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(time()[i], saved[size_t(i)]) << i;
    ASSERT_EQ(time()[1024 + i], 0.0f) << i;
  }
}

TEST_F(FilterbankTest, LongStartOverlap) {
  randomSpectrum();
  frame(ONLY_LONG_SEQUENCE, 1);
  const std::vector<float> saved = overlap();
  randomSpectrum();
  std::vector<float> y;
  frame(LONG_START_SEQUENCE, 0, &y);
  for (int32_t i = 0; i < 1024; ++i)  // rising half of the previous shape
    ASSERT_EQ(time()[i], longWindows[1][i] * y[size_t(i)] + saved[size_t(i)]) << i;
  for (int32_t i = 0; i < 448; ++i) {
    ASSERT_EQ(time()[1024 + i], y[size_t(1024 + i)]) << i;  // weight 1
    ASSERT_EQ(time()[1600 + i], 0.0f) << i;
  }
  for (int32_t i = 0; i < 128; ++i)
    ASSERT_EQ(time()[1472 + i], shortWindows[0][128 + i] * y[size_t(1472 + i)]) << i;
}

TEST_F(FilterbankTest, ShortAndStopStartWithTheSavedOverlap) {
  for (int32_t sequence : {EIGHT_SHORT_SEQUENCE, LONG_STOP_SEQUENCE}) {
    SetUp();
    randomSpectrum();
    frame(sequence == EIGHT_SHORT_SEQUENCE ? LONG_START_SEQUENCE : EIGHT_SHORT_SEQUENCE, 1);
    const std::vector<float> saved = overlap();
    randomSpectrum();
    frame(sequence, 0);
    for (int32_t i = 0; i < 448; ++i)
      ASSERT_EQ(time()[i], saved[size_t(i)]) << sequence << " " << i;
    if (sequence == EIGHT_SHORT_SEQUENCE) {
      for (int32_t i = 1600; i < 2048; ++i) ASSERT_EQ(time()[i], 0.0f) << i;
    }
  }
}

TEST_F(FilterbankTest, ShapeChangeUsesPreviousRiseAndCurrentFall) {
  randomSpectrum();
  frame(ONLY_LONG_SEQUENCE, 1);
  const std::vector<float> saved = overlap();
  randomSpectrum();
  std::vector<float> y;
  frame(ONLY_LONG_SEQUENCE, 0, &y);
  bool differs_from_sine = false;
  for (int32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(time()[i], longWindows[1][i] * y[size_t(i)] + saved[size_t(i)]) << i;
    ASSERT_EQ(time()[1024 + i], longWindows[0][1024 + i] * y[size_t(1024 + i)]) << i;
    differs_from_sine |= time()[i] != longWindows[0][i] * y[size_t(i)] + saved[size_t(i)];
  }
  EXPECT_TRUE(differs_from_sine);
}

// A random signal is cut into frames, windowed and analysed with the
// encoder's MDCT using windows built here from their definitions, then
// synthesised: every output frame must equal the signal one frame back.
TEST_F(FilterbankTest, PerfectReconstructionThroughAllSequences) {
  struct Frame {
    int32_t sequence, shape;
  };
  const Frame frames[] = {
      {ONLY_LONG_SEQUENCE, 0},   {ONLY_LONG_SEQUENCE, 1},   {LONG_START_SEQUENCE, 0},
      {EIGHT_SHORT_SEQUENCE, 1}, {EIGHT_SHORT_SEQUENCE, 0}, {LONG_STOP_SEQUENCE, 1},
      {ONLY_LONG_SEQUENCE, 0},   {LONG_START_SEQUENCE, 1},  {EIGHT_SHORT_SEQUENCE, 1},
      {LONG_STOP_SEQUENCE, 0},   {ONLY_LONG_SEQUENCE, 1},   {ONLY_LONG_SEQUENCE, 0},
  };
  const int32_t count = int32_t(sizeof frames / sizeof frames[0]);
  const std::vector<double> long_w[2] = {sineWindow(2048), kbdWindow(2048, 4.0)};
  const std::vector<double> short_w[2] = {sineWindow(256), kbdWindow(256, 6.0)};
  const MdctBasis long_basis(2048), short_basis(256);

  std::uniform_real_distribution<double> d(-30000.0, 30000.0);
  std::vector<double> signal(static_cast<size_t>(1024 * (count + 1)));
  for (double& v : signal) v = d(rng_);

  int32_t prev = 0;
  double err_max = 0, err2 = 0, sig2 = 0;
  for (int32_t f = 0; f < count; ++f) {
    const int32_t seq = frames[f].sequence, cur = frames[f].shape;
    const double* x = &signal[size_t(1024 * f)];
    if (seq == EIGHT_SHORT_SEQUENCE) {
      for (int32_t j = 0; j < 8; ++j) {
        const int32_t rise = j == 0 ? prev : cur;
        double z[256];
        for (int32_t n = 0; n < 256; ++n) {
          const double w = n < 128 ? short_w[rise][size_t(n)] : short_w[cur][size_t(n)];
          z[n] = w * x[448 + 128 * j + n];
        }
        naiveMdct(short_basis, z, spectrum(0) + 128 * j);
      }
    } else {
      std::vector<double> z(2048);
      for (int32_t n = 0; n < 2048; ++n) {
        double w;
        if (n < 1024) {
          if (seq == LONG_STOP_SEQUENCE)
            w = n < 448 ? 0.0 : (n < 576 ? short_w[prev][size_t(n - 448)] : 1.0);
          else
            w = long_w[prev][size_t(n)];
        } else {
          if (seq == LONG_START_SEQUENCE)
            w = n < 1472 ? 1.0 : (n < 1600 ? short_w[cur][size_t(n - 1472 + 128)] : 0.0);
          else
            w = long_w[cur][size_t(n)];
        }
        z[size_t(n)] = w * x[n];
      }
      naiveMdct(long_basis, z.data(), spectrum(0));
    }
    frame(seq, cur);
    prev = cur;
    if (f == 0) continue;  // the first frame lacks its predecessor's half
    for (int32_t n = 0; n < 1024; ++n) {
      const double e = double(time()[n]) - x[n];
      err_max = std::fmax(err_max, std::fabs(e));
      err2 += e * e;
      sig2 += x[n] * x[n];
    }
  }
  // Measured: worst 3.2e-7 of full scale, rms 1.3e-7 (the spectra and the
  // windows are single precision too).
  EXPECT_LT(err_max / 30000.0, 1e-6);
  EXPECT_LT(std::sqrt(err2 / sig2), 4e-7);
}

}  // namespace
