// Matrix mixdown of a five-channel program to mono or stereo (ISO/IEC
// 14496-3, matrix-mixdown process of the program configuration element), in
// the time domain after every slot's filterbank.
#include "core/invariant.h"
#include "core/limits.h"
#include "tables/tables.h"
#include "tools/float_round.h"
#include "tools/tools.h"

namespace vexa {

namespace {

constexpr double kCentreGain = 0.7071067811865476;  // 1/sqrt(2)
constexpr double kFrontSum = 1.7071067811865475;    // 1 + 1/sqrt(2)

struct MixdownSlots {
  int32_t centre = 0;
  int32_t front = 0;     // front left; front right is the slot after it
  int32_t surround = 0;  // surround left; surround right is the slot after it
  bool has_pair = false;
};

// Centre: the first single channel element; front: the first pair;
// surround: the last pair. LFE and pair second slots are never chosen.
MixdownSlots chooseSlots(const DecoderCore* core) {
  const int32_t n = core->frame_channels;
  VEXA_INVARIANT(n >= 0 && n <= kMaxChannels);
  MixdownSlots slots;
  bool has_centre = false;
  for (int32_t s = 0; s < n; ++s) {
    const int32_t id = core->element_id[s];
    if (id == ID_SCE && !has_centre) {
      slots.centre = s;
      has_centre = true;
    } else if (id == ID_CPE && s + 1 < n) {
      if (!slots.has_pair) slots.front = s;
      slots.surround = s;
      slots.has_pair = true;
    }
  }
  return slots;
}

}  // namespace

void matrixMixdown(DecoderCore* core, float* time_buffers) {
  const double a = double(matrixMixdownTable[core->pce->matrix_mixdown_idx & 3]);
  const MixdownSlots slots = chooseSlots(core);
  const int32_t l_slot = slots.front;
  const int32_t r_slot = slots.has_pair ? slots.front + 1 : 0;
  const int32_t ls_slot = slots.surround;
  const int32_t rs_slot = slots.has_pair ? slots.surround + 1 : 0;
  core->mixdown_source[0] = l_slot;
  core->mixdown_source[1] = r_slot;

  float* c = time_buffers + 2048 * slots.centre;
  float* l = time_buffers + 2048 * l_slot;
  float* r = time_buffers + 2048 * r_slot;
  const float* ls = time_buffers + 2048 * ls_slot;
  const float* rs = time_buffers + 2048 * rs_slot;

  if (core->downmix_mode != 2) {
    const double g = 1.0 / (3.0 + 2.0 * a);
    for (int32_t i = 0; i < kFrameLength; ++i)
      l[i] = roundToFloat(
          g * (double(c[i]) + double(l[i]) + double(r[i]) + a * (double(ls[i]) + double(rs[i]))));
  } else if (core->pce->pseudo_surround_enable == 0) {
    const double g = 1.0 / (kFrontSum + a);
    for (int32_t i = 0; i < kFrameLength; ++i) {
      // Left is stored first; right then reads the buffers as they are.
      l[i] = roundToFloat(g * (double(l[i]) + kCentreGain * double(c[i]) + a * double(ls[i])));
      r[i] = roundToFloat(g * (double(r[i]) + kCentreGain * double(c[i]) + a * double(rs[i])));
    }
  } else {
    const double g = 1.0 / (kFrontSum + 2.0 * a);
    for (int32_t i = 0; i < kFrameLength; ++i) {
      l[i] = roundToFloat(
          g * (double(l[i]) + kCentreGain * double(c[i]) - a * (double(ls[i]) + double(rs[i]))));
      r[i] = roundToFloat(
          g * (double(r[i]) + kCentreGain * double(c[i]) + a * (double(ls[i]) + double(rs[i]))));
    }
  }
}

}  // namespace vexa
