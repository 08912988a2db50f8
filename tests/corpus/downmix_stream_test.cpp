// The matrix downmix on real five- and six-channel corpus streams: for mono
// and stereo, with and without pseudo surround and for every
// matrix_mixdown_idx, the mixed slots must hold exactly the equations of
// ISO/IEC 14496-3 (matrix-mixdown process) applied, in double precision and
// rounded to float once per sample, to the time signals of the same stream
// decoded without downmix; the PCM must be those values converted; and after
// vexaReset the instance must mix down the same way again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "api/instance.h"
#include "core/core_state.h"
#include "corpus/corpus_fixture.h"
#include "vexa/vexa.h"

namespace vexa_corpus {
namespace {

constexpr int kBits = 24;
constexpr int kBytes = 3;

// Where the five mixed channels sit among the slots (bitstream order) of
// each corpus layout; an LFE, as an LFE or a single channel element, is left
// out of the mixdown.
struct Layout {
  std::vector<int32_t> element_ids;
  int c, l, r, ls, rs;
};
const Layout kLayouts[] = {
    // 5.0 and 5.1 by channel_configuration: C, L/R, Ls/Rs (, LFE).
    {{vexa::ID_SCE, vexa::ID_CPE, vexa::ID_CPE_SECOND, vexa::ID_CPE, vexa::ID_CPE_SECOND},
     0,
     1,
     2,
     3,
     4},
    {{vexa::ID_SCE, vexa::ID_CPE, vexa::ID_CPE_SECOND, vexa::ID_CPE, vexa::ID_CPE_SECOND,
      vexa::ID_LFE},
     0,
     1,
     2,
     3,
     4},
    // 5.1 by ffmpeg's PCE: front L/R and C, a side single channel (the LFE),
    // back Ls/Rs.
    {{vexa::ID_CPE, vexa::ID_CPE_SECOND, vexa::ID_SCE, vexa::ID_SCE, vexa::ID_CPE,
      vexa::ID_CPE_SECOND},
     2,
     0,
     1,
     4,
     5},
};

const Layout* findLayout(const vexa::DecoderCore& core) {
  const std::vector<int32_t> ids(core.element_id, core.element_id + core.frame_channels);
  for (const Layout& layout : kLayouts)
    if (layout.element_ids == ids) return &layout;
  return nullptr;
}

struct MixConfig {
  int mode;  // 1 mono, 2 stereo
  int pseudo_surround;
  int matrix_mixdown_idx;
  std::string name() const {
    return std::string(mode == 1 ? "mono" : "stereo") + " idx " +
           std::to_string(matrix_mixdown_idx) + (pseudo_surround ? " pseudo surround" : "");
  }
};

// One decoder instance over the frames of a stream.
class Decoder {
 public:
  ~Decoder() {
    if (inst_) vexaReleaseInstance(&inst_);
  }
  // vexaInit with the first frame as header bytes and the channel count
  // detected; returns the output channel count, or -1.
  int init(const StreamForms& forms, int downmix_mode) {
    if (vexaCreateInstance(&inst_) != 0) return -1;
    int32_t channels = 0, bits = kBits, rate = 48000, adif = -1, adts = -1;
    const int32_t r =
        vexaInit(inst_, &channels, &bits, &rate, &adif, &adts, forms.adts.data(),
                 int32_t(forms.frames[0].frame_length), 0, 0, downmix_mode, 0, nullptr);
    return r == 0 ? channels : -1;
  }
  // Decodes frame f; false if the call failed or wrote no frame.
  bool decode(const StreamForms& forms, std::size_t f, std::vector<uint8_t>* pcm) {
    const AdtsFrameInfo& frame = forms.frames[f];
    pcm->assign(std::size_t(VEXA_MAX_OUTPUT_SIZE), 0);
    int32_t consumed = 0, written = 0;
    const int32_t r = vexaMain(inst_, forms.adts.data() + frame.offset, frame.frame_length,
                               &consumed, pcm->data(), int32_t(pcm->size()), &written, 0);
    if (r <= 0) return false;
    pcm->resize(std::size_t(written));
    return true;
  }
  DecoderInstance* instance() const { return inst_; }
  const vexa::DecoderCore& core() const { return *inst_->core; }

 private:
  DecoderInstance* inst_ = nullptr;
};

// Float at 16-bit scale to 24-bit PCM: times 256, limited to +-8388607,
// truncated toward zero.
int32_t pcm24(float x) {
  double y = double(x) * 256.0;
  if (y > 8388607.0) y = 8388607.0;
  if (y < -8388607.0) y = -8388607.0;
  return int32_t(y);
}

int32_t sampleAt(const std::vector<uint8_t>& pcm, std::size_t index) {
  const uint8_t* p = pcm.data() + kBytes * index;
  int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
  return (v & 0x800000) ? v - 0x1000000 : v;
}

// The matrix-mixdown coefficient A of each index, as single precision:
// 1/sqrt(2), 1/2, 1/(2 sqrt(2)), 0.
float mixdownCoefficient(int idx) {
  const double a[4] = {std::sqrt(0.5), 0.5, std::sqrt(0.5) / 2.0, 0.0};
  return float(a[idx]);
}

// The mixed front-left (and front-right) samples of one frame from the six
// slots of the undownmixed decode.
void mixFrame(const MixConfig& m, const Layout& y, const std::vector<float>& slots,
              std::vector<float>* left, std::vector<float>* right) {
  const double a = double(mixdownCoefficient(m.matrix_mixdown_idx));
  const double k = std::sqrt(0.5);
  left->resize(1024);
  right->resize(1024);
  for (std::size_t i = 0; i < 1024; ++i) {
    auto at = [&](int slot) { return double(slots[std::size_t(slot) * 1024 + i]); };
    const double c = at(y.c), l = at(y.l), r = at(y.r), ls = at(y.ls), rs = at(y.rs);
    if (m.mode == 1) {
      const double g = 1.0 / (3.0 + 2.0 * a);
      (*left)[i] = float(g * (c + l + r + a * (ls + rs)));
      (*right)[i] = float(r);  // not mixed: the front-right slot keeps its signal
    } else if (m.pseudo_surround == 0) {
      const double g = 1.0 / (1.0 + k + a);
      (*left)[i] = float(g * (l + k * c + a * ls));
      (*right)[i] = float(g * (r + k * c + a * rs));
    } else {
      const double g = 1.0 / (1.0 + k + 2.0 * a);
      (*left)[i] = float(g * (l + k * c - a * (ls + rs)));
      (*right)[i] = float(g * (r + k * c + a * (ls + rs)));
    }
  }
}

bool setMixdown(DecoderInstance* inst, const MixConfig& m) {
  PceRecord pce;
  if (vexaGetPCE(inst, &pce) != 0) return false;
  pce.matrix_mixdown_idx = m.matrix_mixdown_idx;
  pce.pseudo_surround_enable = m.pseudo_surround;
  return vexaSetPCE(inst, &pce) == 0;
}

// Decodes every frame with the mixdown, checks the mixed slots and the PCM
// of each against the equations, and returns the PCM of the whole stream.
std::vector<uint8_t> decodeMixed(const StreamForms& forms, const MixConfig& m, const Layout& y,
                                 Decoder& dec, const std::vector<std::vector<float>>& reference) {
  std::vector<uint8_t> all, pcm;
  std::vector<float> left, right;
  int mismatches = 0;
  for (std::size_t f = 0; f < forms.frames.size(); ++f) {
    EXPECT_TRUE(dec.decode(forms, f, &pcm)) << "frame " << f;
    if (::testing::Test::HasFailure()) return all;
    EXPECT_EQ(pcm.size(), std::size_t(kBytes * m.mode * 1024)) << "frame " << f;
    const vexa::DecoderCore& core = dec.core();
    EXPECT_EQ(core.mixdown_source[0], y.l);
    EXPECT_EQ(core.mixdown_source[1], y.r);
    mixFrame(m, y, reference[f], &left, &right);
    const bool whole_frame = pcm.size() == std::size_t(kBytes * m.mode * 1024);
    for (std::size_t i = 0; i < 1024 && mismatches < 5; ++i) {
      const float got_l = core.time_buffer[y.l][i], got_r = core.time_buffer[y.r][i];
      const bool pcm_ok =
          !whole_frame || (sampleAt(pcm, i * std::size_t(m.mode)) == pcm24(left[i]) &&
                           (m.mode == 1 || sampleAt(pcm, 2 * i + 1) == pcm24(right[i])));
      if (std::memcmp(&got_l, &left[i], sizeof got_l) != 0 ||
          std::memcmp(&got_r, &right[i], sizeof got_r) != 0 || !pcm_ok) {
        ADD_FAILURE() << "frame " << f << " sample " << i << ": left " << got_l << " (expected "
                      << left[i] << "), right " << got_r << " (expected " << right[i] << ")"
                      << (pcm_ok ? "" : ", PCM differs from the expected values converted");
        ++mismatches;
      }
    }
    // Every other slot keeps its own signal.
    const int slots = int(reference[f].size() / 1024);
    for (int slot = 0; slot < slots; ++slot) {
      if (slot == y.l || slot == y.r) continue;
      EXPECT_EQ(std::memcmp(core.time_buffer[slot], reference[f].data() + 1024 * slot,
                            1024 * sizeof(float)),
                0)
          << "slot " << slot << " frame " << f;
    }
    all.insert(all.end(), pcm.begin(), pcm.end());
  }
  return all;
}

TEST(CorpusDownmix, FiveAndSixChannelStreamsFollowTheMixdownEquations) {
  VEXA_REQUIRE_CORPUS(streams);
  int tested = 0;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const CorpusStream& s = streams[k];
    if (s.channels != 5 && s.channels != 6) continue;
    SCOPED_TRACE(s.name);
    StreamForms forms;
    std::string error;
    ASSERT_TRUE(loadForms(s, k, &forms, &error)) << error;

    // Without downmix: every slot's time signal of every frame.
    std::vector<std::vector<float>> reference;
    const Layout* layout = nullptr;
    {
      Decoder dec;
      ASSERT_EQ(dec.init(forms, 0), s.channels);
      std::vector<uint8_t> pcm;
      for (std::size_t f = 0; f < forms.frames.size(); ++f) {
        ASSERT_TRUE(dec.decode(forms, f, &pcm)) << "frame " << f;
        const vexa::DecoderCore& core = dec.core();
        ASSERT_EQ(core.frame_channels, s.channels);
        const Layout* frame_layout = findLayout(core);
        ASSERT_TRUE(frame_layout != nullptr) << "frame " << f << ": a layout of no table entry";
        ASSERT_TRUE(layout == nullptr || layout == frame_layout) << "frame " << f;
        layout = frame_layout;
        reference.emplace_back();
        for (int slot = 0; slot < s.channels; ++slot)
          reference.back().insert(reference.back().end(), core.time_buffer[slot],
                                  core.time_buffer[slot] + 1024);
      }
    }

    for (int mode : {1, 2})
      for (int pseudo : {0, 1})
        for (int idx = 0; idx < 4; ++idx) {
          const MixConfig m{mode, pseudo, idx};
          SCOPED_TRACE(m.name());
          Decoder dec;
          ASSERT_EQ(dec.init(forms, mode), mode);
          ASSERT_TRUE(setMixdown(dec.instance(), m));
          const std::vector<uint8_t> first = decodeMixed(forms, m, *layout, dec, reference);
          if (HasFailure()) return;

          // vexaReset installs the default record again (index 0, no pseudo
          // surround) and keeps the mixdown; with the same record set, the
          // stream decodes to the same PCM from its start.
          ASSERT_EQ(vexaReset(dec.instance()), 0);
          PceRecord pce;
          ASSERT_EQ(vexaGetPCE(dec.instance(), &pce), 0);
          EXPECT_EQ(pce.matrix_mixdown_idx, 0);
          EXPECT_EQ(pce.pseudo_surround_enable, 0);
          ASSERT_TRUE(setMixdown(dec.instance(), m));
          const std::vector<uint8_t> again = decodeMixed(forms, m, *layout, dec, reference);
          EXPECT_TRUE(again == first) << "PCM after vexaReset differs";
          if (HasFailure()) return;
        }
    ++tested;
  }
  EXPECT_GE(tested, 3) << "the corpus should hold 5.0 and 5.1 streams";
}

}  // namespace
}  // namespace vexa_corpus
