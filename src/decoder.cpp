// The frame driver, reading from top to bottom as a frame is decoded:
// transport headers and one raw data block (parse), the spectral tools slot
// by slot in element order (tools), the filterbank (synthesis), the
// optional mixdown, and the conversion to interleaved PCM (PCM).
#include "decoder.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "bitstream/bit_reader.h"
#include "bitstream/transport.h"
#include "core/result_codes.h"
#include "pcm/pcm_output.h"
#include "syntax/syntax.h"
#include "tools/tools.h"

namespace vexa {

namespace {

void countUp(int32_t& counter) {
  if (counter < std::numeric_limits<int32_t>::max()) ++counter;  // saturates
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

// The parse: headers and the raw data block of a non-empty input into the
// channel slots.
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

// The tools and the synthesis of slot s; returns how many slots they
// covered. A single channel's synthesis waits in `singles` (one slot per
// entry, counted in *single_count), so that two of them can share a
// transform; the order of synthesis changes nothing. M/S and intensity
// stereo run once per pair and work on both slots; TNS of a pair runs for
// both at once, after the noise
// of both (the generator is drawn slot after slot as before: nothing else
// uses it). A pair counts only when both of its channel streams completed
// (after a failed second stream an empty-input call would otherwise run the
// stereo tools on a half-parsed record).
int32_t runToolChain(DecoderCore* core, int32_t s, int32_t* singles, int32_t* single_count) {
  const bool pair = core->element_id[s] == ID_CPE && s + 1 < core->frame_channels;
  if (!pair) {
    applyNoiseSubstitution(core, s);
    applyTns(core, s);
    singles[(*single_count)++] = s;
    return 1;
  }
  applyMsStereo(core, s);
  applyNoiseSubstitution(core, s);
  applyNoiseSubstitution(core, s + 1);
  applyIntensityStereo(core, s);
  applyTns(core, s, 2);
  filterbankPair(core->kernels, core->channel_streams[s], core->channel_streams[s + 1],
                 core->time_buffer[s], core->time_buffer[s + 1], core->spectrum[s]);
  return 2;
}

// A slot that this frame does not fill goes on as a zero spectrum would:
// it outputs the overlap its last frame saved, then silence, and never
// repeats an earlier frame's output.
void continueUnfilledSlot(DecoderCore* core, int32_t s) {
  float* t = core->time_buffer[s];
  std::memcpy(t, t + kFrameLength, kFrameLength * sizeof(float));
  std::memset(t + kFrameLength, 0, kFrameLength * sizeof(float));
}

// The frame's PCM: each output channel's time buffer (the mixdown's
// output slots when there is one) through the channel map.
void formatPcm(const DecoderCore* core, const PcmFormat& format, uint8_t* output) {
  const float* sources[kMaxChannels];
  for (int32_t c = 0; c < format.channels; ++c)
    sources[c] = core->time_buffer[core->downmix_mode > 0 ? core->mixdown_source[c] : c];
  writePcm(core->kernels, sources, core->channel_map, format.channels, format.bits_per_sample,
           output);
}

}  // namespace

int32_t decodeFrame(DecoderCore* core, int32_t* consumed) {
  resetBitReader(core);
  // An ADTS frame that is not all there yet returns before anything.
  const int32_t framing = planAdtsCall(core);
  if (framing == ERR_BUFFER_OVERRUN) return framing;

  LastingState saved;
  save(core, saved);
  countUp(core->frame_count);
  if (core->input_length == 0) countUp(core->empty_input_count);

  // Parse. An empty input parses nothing: the slots of the previous frame
  // are synthesised again.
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
  const int32_t frame_bytes =
      core->adts_framing.in_frame ? core->adts_framing.consumed : core->bit_reader.bit_position / 8;

  // Tools and synthesis, then the mixdown.
  if (core->parse_only == 0) {
    int32_t singles[kMaxChannels];
    int32_t single_count = 0;
    for (int32_t s = 0; s < core->frame_channels;)
      s += runToolChain(core, s, singles, &single_count);
    filterbankSingles(core->kernels, core->channel_streams, core->time_buffer, core->spectrum,
                      singles, single_count);
    const int32_t slots =
        core->source_channels < kMaxChannels ? core->source_channels : kMaxChannels;
    for (int32_t s = core->frame_channels; s < slots; ++s) continueUnfilledSlot(core, s);
    if (core->downmix_mode > 0) matrixMixdown(core, core->time_buffer[0]);
  }

  core->frame_samples = kFrameLength;
  *consumed = frame_bytes;
  // Once an empty input has been seen, no frame produces samples until
  // the next initialisation.
  if (core->frame_count >= 1 && core->empty_input_count == 0)
    return core->frame_count == 1 ? DECODE_FIRST_FRAME : DECODE_NEXT_FRAME;
  core->frame_samples = 0;
  return DECODE_NO_OUTPUT;
}

int32_t runDecode(DecoderCore* core, const uint8_t* input, int32_t input_size, int32_t parse_only,
                  const PcmFormat& format, uint8_t* output, int32_t* consumed, int32_t* written) {
  // Only the bytes the frame reads are copied; the caller's bytes are not
  // used after the frame.
  attachInput(core, input, input_size);
  core->parse_only = parse_only;

  int32_t frame_bytes = 0;
  const int32_t r = decodeFrame(core, &frame_bytes);
  core->bit_reader.source = nullptr;
  if (r < 0) return r;

  *consumed = frame_bytes;
  if (core->frame_samples == 0) {
    *written = 0;
    return r;
  }
  formatPcm(core, format, output);
  *written = (format.bits_per_sample + 7) / 8 * format.channels * kFrameLength;
  return r;
}

}  // namespace vexa
