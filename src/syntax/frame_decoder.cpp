// The per-frame driver: transport headers, one raw data block, then the
// tool chain slot by slot in element order, and the optional mixdown.
#include <cstdint>
#include <cstring>
#include <limits>

#include "api/result_codes.h"
#include "bitstream/bit_reader.h"
#include "bitstream/transport.h"
#include "syntax/syntax.h"
#include "tools/tools.h"

namespace vexa {

namespace {

void countUp(int32_t& counter) {
  if (counter < std::numeric_limits<int32_t>::max()) ++counter;  // saturates
}

int32_t synthesise(DecoderCore* core, int32_t s) {
  filterbank(core->kernels, core->channel_streams[s], core->time_buffer[s], core->spectrum[s]);
  return 0;
}

// The tools of slot s; returns how many slots they covered (or an error).
// M/S and intensity stereo run once per pair and work on both slots; TNS
// of a pair runs for both at once, after the noise of both (the generator
// is drawn slot after slot as before: nothing else uses it). A pair counts
// only when both of its channel streams completed (after a failed second
// stream an empty-input call would otherwise run the stereo tools on a
// half-parsed record).
int32_t runToolChain(DecoderCore* core, int32_t s) {
  const bool pair = core->element_id[s] == ID_CPE && s + 1 < core->frame_channels;
  int32_t r = 0;
  if (!pair) {
    if ((r = applyNoiseSubstitution(core, s)) < 0) return r;
    if ((r = applyTns(core, s)) < 0) return r;
    if ((r = synthesise(core, s)) < 0) return r;
    return 1;
  }
  if ((r = applyMsStereo(core, s)) < 0) return r;
  if ((r = applyNoiseSubstitution(core, s)) < 0) return r;
  if ((r = applyNoiseSubstitution(core, s + 1)) < 0) return r;
  if ((r = applyIntensityStereo(core, s)) < 0) return r;
  if ((r = applyTns(core, s, 2)) < 0) return r;
  if ((r = synthesise(core, s)) < 0) return r;
  if ((r = synthesise(core, s + 1)) < 0) return r;
  return 2;
}

// A slot that this frame does not fill goes on as a zero spectrum would:
// it outputs the overlap its last frame saved, then silence, and never
// repeats an earlier frame's output.
void continueUnfilledSlot(DecoderCore* core, int32_t s) {
  float* t = core->time_buffer[s];
  std::memcpy(t, t + 1024, 1024 * sizeof(float));
  std::memset(t + 1024, 0, 1024 * sizeof(float));
}

// What a frame's headers and elements may write into state that outlasts
// the frame. A frame that fails gives all of it back, so that damage never
// decides how later frames decode.
struct LastingState {
  PceRecord pce;
  int32_t pce_channels;
  int32_t adif_header_seen;
  int32_t frame_count;
};

void save(const DecoderCore* core, LastingState& s) {
  s.pce = *core->pce;
  s.pce_channels = core->pce_channels;
  s.adif_header_seen = core->adif_header_seen;
  s.frame_count = core->frame_count;
}

void restore(DecoderCore* core, const LastingState& s, int32_t result) {
  *core->pce = s.pce;
  core->pce_channels = s.pce_channels;
  core->adif_header_seen = s.adif_header_seen;
  // A frame that needs more bytes is tried again with them: the call did
  // not happen.
  if (result == ERR_BUFFER_OVERRUN) core->frame_count = s.frame_count;
}

// Headers and the raw data block of a non-empty input.
int32_t parseFrame(DecoderCore* core) {
  int32_t r = readFrameHeaders(core);
  if (r < 0) return r;
  AdtsFraming& f = core->adts_framing;
  if (f.in_frame == 0) return raw_data_block(core);

  // Inside an ADTS frame a block reads no further than its end: a block
  // that runs past it is damage, not a call short of bytes.
  BitReader& br = core->bit_reader;
  br.bit_end = (adtsBlockEnd(core) - f.call_start) * 8;
  br.bit_limit = copiedBitLimit(br);
  r = raw_data_block(core);
  if (r == ERR_BUFFER_OVERRUN) return ERR_SYNTAX;
  if (r < 0) return r;
  finishAdtsBlock(core);
  return 0;
}

}  // namespace

int32_t decodeFrame(DecoderCore* core) {
  resetBitReader(core);
  // An ADTS frame that is not all there yet returns before anything.
  const int32_t framing = planAdtsCall(core);
  if (framing == ERR_BUFFER_OVERRUN) return framing;

  LastingState saved;
  save(core, saved);
  countUp(core->frame_count);
  if (core->input_length == 0) countUp(core->empty_input_count);

  // An empty input parses nothing: the slots of the previous frame are
  // synthesised again.
  if (core->input_length > 0) {
    int32_t r = framing < 0 ? framing : parseFrame(core);
    // Outside ADTS framing nothing tells where a frame ends: one that failed
    // after a read was refused for want of bytes may be whole with more,
    // whatever element noticed it (a fill element or PCE cut short gives
    // its own code otherwise).
    if (r < 0 && core->adts_framing.in_frame == 0 && core->bit_reader.overrun)
      r = ERR_BUFFER_OVERRUN;
    if (r < 0) {
      restore(core, saved, r);
      // A damaged frame of several blocks is given up: the next input must
      // start a frame.
      core->adts_framing.pending = 0;
      return r;
    }
  }
  const int32_t consumed = core->adts_framing.in_frame ? core->input_length
                                                       : core->bit_reader.bit_position / 8;

  if (core->parse_only == 0) {
    for (int32_t s = 0; s < core->frame_channels;) {
      const int32_t r = runToolChain(core, s);
      if (r < 0) return r;
      s += r;
    }
    const int32_t slots = core->source_channels < kMaxChannels ? core->source_channels
                                                                : kMaxChannels;
    for (int32_t s = core->frame_channels; s < slots; ++s) continueUnfilledSlot(core, s);
    if (core->downmix_mode > 0) {
      const int32_t r = matrixMixdown(core, core->time_buffer[0]);
      if (r < 0) return r;
    }
  }

  core->frame_samples = 1024;
  core->input_length = consumed;
  // Once an empty input has been seen, no frame produces samples until
  // the next initialisation.
  if (core->frame_count >= 1 && core->empty_input_count == 0)
    return core->frame_count == 1 ? DECODE_FIRST_FRAME : DECODE_NEXT_FRAME;
  core->frame_samples = 0;
  return DECODE_NO_OUTPUT;
}

}  // namespace vexa
