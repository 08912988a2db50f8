// The per-frame driver: transport headers, one raw data block, then the
// tool chain slot by slot in element order, and the optional mixdown.
#include <cstdint>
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

}  // namespace

int32_t decodeFrame(DecoderCore* core) {
  resetBitReader(core);
  countUp(core->frame_count);
  if (core->input_length == 0) countUp(core->empty_input_count);

  // An empty input parses nothing: the slots of the previous frame are
  // synthesised again.
  if (core->input_length > 0) {
    int32_t r = readFrameHeaders(core);
    if (r < 0) return r;
    r = raw_data_block(core);
    if (r < 0) return r;
  }

  if (core->parse_only == 0) {
    for (int32_t s = 0; s < core->frame_channels;) {
      const int32_t r = runToolChain(core, s);
      if (r < 0) return r;
      s += r;
    }
    if (core->downmix_mode > 0) {
      const int32_t r = matrixMixdown(core, core->time_buffer[0]);
      if (r < 0) return r;
    }
  }

  core->frame_samples = 1024;
  core->input_length = core->bit_reader.bit_position / 8;
  // Once an empty input has been seen, no frame produces samples until
  // the next initialisation.
  if (core->frame_count >= 1 && core->empty_input_count == 0)
    return core->frame_count == 1 ? DECODE_FIRST_FRAME : DECODE_NEXT_FRAME;
  core->frame_samples = 0;
  return DECODE_NO_OUTPUT;
}

}  // namespace vexa
