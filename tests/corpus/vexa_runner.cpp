#include "corpus/vexa_runner.h"

#include <algorithm>
#include <cstring>

#include "api/instance.h"
#include "core/core_state.h"
#include "vexa/vexa.h"

namespace vexa_corpus {
namespace {

uint64_t fnv1a(uint64_t h, const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

uint64_t spectrumHash(const vexa::DecoderCore& core) {
  uint64_t h = 14695981039346656037ull;
  h = fnv1a(h, &core.frame_channels, sizeof core.frame_channels);
  for (int s = 0; s < core.frame_channels && s < vexa::kMaxChannels; ++s)
    h = fnv1a(h, core.spectrum[s], 1024 * sizeof(float));
  return h;
}

// A band of the pair coded as mid/side: every band with ms_mask_present 2,
// the ms_used bands with 1, not counting intensity and noise bands (where an
// encoder may set ms_used for the intensity sign without any M/S coding).
bool hasMidSideBand(const vexa::ChannelStream& left, const vexa::ChannelStream& right) {
  if (left.ms_mask_present == 2) return true;
  if (left.ms_mask_present != 1) return false;
  const int groups = std::min(left.num_window_groups, 8);
  const int bands = std::min(left.max_sfb, 51);
  for (int g = 0; g < groups; ++g)
    for (int b = 0; b < bands; ++b)
      if (left.ms_used[g][b] && right.sfb_cb[g][b] < vexa::NOISE_HCB) return true;
  return false;
}

bool hasBook(const vexa::ChannelStream& cs, int book_lo, int book_hi) {
  const int groups = std::min(cs.num_window_groups, 8);
  const int bands = std::min(cs.max_sfb, 51);
  for (int g = 0; g < groups; ++g)
    for (int b = 0; b < bands; ++b)
      if (cs.sfb_cb[g][b] >= book_lo && cs.sfb_cb[g][b] <= book_hi) return true;
  return false;
}

void countTools(const vexa::DecoderCore& core, ToolUse* use) {
  bool noise = false, intensity = false, ms2_intensity = false, ms2_noise = false, ms = false,
       shorts = false, tns = false;
  const int slots = std::min(core.frame_channels, vexa::kMaxChannels);
  for (int s = 0; s < slots; ++s) {
    const vexa::ChannelStream& cs = core.channel_streams[s];
    noise |= hasBook(cs, vexa::NOISE_HCB, vexa::NOISE_HCB);
    shorts |= cs.window_sequence == vexa::EIGHT_SHORT_SEQUENCE;
    tns |= cs.tns_data_present != 0;
    if (core.element_id[s] == vexa::ID_CPE && s + 1 < slots) {
      const vexa::ChannelStream& right = core.channel_streams[s + 1];
      const bool is = hasBook(right, vexa::INTENSITY_HCB2, vexa::INTENSITY_HCB);
      intensity |= is;
      ms |= hasMidSideBand(cs, right);
      ms2_intensity |= is && cs.ms_mask_present == 2;
      ms2_noise |= cs.ms_mask_present == 2 && (hasBook(cs, vexa::NOISE_HCB, vexa::NOISE_HCB) ||
                                               hasBook(right, vexa::NOISE_HCB, vexa::NOISE_HCB));
    }
  }
  use->noise_frames += noise;
  use->intensity_frames += intensity;
  use->ms2_intensity_frames += ms2_intensity;
  use->ms2_noise_frames += ms2_noise;
  use->ms_frames += ms;
  use->short_frames += shorts;
  use->tns_frames += tns;
}

}  // namespace

const char* formName(Form form) {
  switch (form) {
    case Form::Adts:
      return "ADTS";
    case Form::Adif:
      return "ADIF";
    case Form::Raw:
      return "raw";
  }
  return "?";
}

std::string ToolUse::summary() const {
  return "frames with noise " + std::to_string(noise_frames) + ", intensity " +
         std::to_string(intensity_frames) +
         " (with ms_mask_present 2: " + std::to_string(ms2_intensity_frames) +
         "), noise with ms_mask_present 2 " + std::to_string(ms2_noise_frames) + ", M/S " +
         std::to_string(ms_frames) + ", short windows " + std::to_string(short_frames) + ", TNS " +
         std::to_string(tns_frames);
}

bool DecodeRun::ok() const {
  if (init_result != 0) return false;
  for (const CallRecord& c : calls)
    if (c.result < 0) return false;
  return true;
}

std::string DecodeRun::failure() const {
  if (init_result != 0) return std::string("vexaInit returned ") + vexa_result_name(init_result);
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].result < 0)
      return "frame " + std::to_string(i) + ": vexaMain returned " +
             vexa_frame_result_name(calls[i].result);
  return "no failure";
}

DecodeRun decodeStream(const std::vector<uint8_t>& data, const DecodeConfig& config) {
  DecodeRun run;
  DecoderInstance* inst = nullptr;
  if (vexaCreateInstance(&inst) != 0) {
    run.init_result = VEXA_ERR_NO_MEMORY;
    return run;
  }
  const int32_t first = int32_t(std::min<std::size_t>(data.size(), VEXA_MAX_INPUT_SIZE));
  int32_t channels = 0, bits = config.bits_per_sample, rate = config.sample_rate;
  int32_t adif = -1, adts = -1;
  run.init_result = vexaInit(inst, &channels, &bits, &rate, &adif, &adts, data.data(), first, 0,
                             config.simd ? 1 : 0, 0, 0, nullptr);
  run.channels = channels;
  run.sample_rate = rate;
  run.adif_flag = adif;
  run.adts_flag = adts;
  if (run.init_result == 0 && channels > 0) {
    const int bytes = config.bits_per_sample == 16 ? 2 : 3;
    std::vector<uint8_t> out(std::size_t(bytes * channels * 1024));
    std::size_t pos = 0;
    // A frame takes at least a byte; more calls than bytes would be a fault.
    while (pos < data.size() && run.calls.size() <= data.size()) {
      CallRecord c;
      const int32_t size = int32_t(std::min<std::size_t>(data.size() - pos, VEXA_MAX_INPUT_SIZE));
      c.result = vexaMain(inst, data.data() + pos, size, &c.consumed, out.data(),
                          int32_t(out.size()), &c.written, config.parse_only ? 1 : 0);
      const vexa::DecoderCore& core = *inst->core;
      c.frame_channels = core.frame_channels;
      if (c.result >= 0) {
        if (config.hash_spectra) c.spectrum_hash = spectrumHash(core);
        countTools(core, &run.tools);
        if (c.written > 0)
          run.pcm.insert(run.pcm.end(), out.begin(),
                         out.begin() + std::min<long>(c.written, long(out.size())));
      }
      run.calls.push_back(c);
      if (c.result < 0 || c.consumed <= 0) break;
      pos += std::size_t(c.consumed);
    }
  }
  vexaReleaseInstance(&inst);
  return run;
}

std::vector<std::vector<float>> planarPcm(const DecodeRun& run, int bits_per_sample) {
  const int bytes = bits_per_sample == 16 ? 2 : 3;
  const std::size_t channels = std::size_t(std::max(run.channels, 1));
  const std::size_t instants = run.pcm.size() / (std::size_t(bytes) * channels);
  std::vector<std::vector<float>> planar(channels, std::vector<float>(instants));
  const uint8_t* p = run.pcm.data();
  for (std::size_t i = 0; i < instants; ++i)
    for (std::size_t c = 0; c < channels; ++c, p += bytes) {
      if (bytes == 2) {
        const int16_t v = int16_t(uint16_t(p[0] | (p[1] << 8)));
        planar[c][i] = float(v) / 32768.0f;
      } else {
        int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
        if (v & 0x800000) v -= 0x1000000;
        planar[c][i] = float(v) / 8388608.0f;
      }
    }
  return planar;
}

}  // namespace vexa_corpus
