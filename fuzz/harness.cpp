#include "harness.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vexa/vexa.h"

namespace vexa_fuzz {

namespace {

constexpr int32_t kFuzzRates[16] = {8000,  11025, 12000, 16000, 22050, 24000, 32000, 44100,
                                    48000, 64000, 88200, 96000, 8001,  46009, 46008, 95999};
constexpr size_t kGuardBytes = 64;
constexpr int32_t kSentinel = -123456789;

std::string str(int64_t v) { return std::to_string(v); }

bool isFrameFailure(int32_t r) {
  switch (r) {
    case VEXA_ERR_BUFFER_OVERRUN:
    case VEXA_ERR_INVALID_VALUE:
    case VEXA_ERR_OUT_OF_RANGE:
    case VEXA_ERR_UNSUPPORTED:
    case VEXA_ERR_SYNTAX:
    case VEXA_ERR_COUPLING:
    case VEXA_ERR_CONFIG:
    case VEXA_ERR_HEADER:
      return true;
    default:
      return false;
  }
}

int32_t sampleAt(const uint8_t* p, int32_t bits) {
  if (bits == 16) return int32_t(int16_t(uint16_t(p[0] | (p[1] << 8))));
  const uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return int32_t(u ^ 0x800000u) - 0x800000;  // sign-extended from 24 bits
}

int32_t pcmLimit(int32_t bits) { return bits == 16 ? 32767 : bits == 20 ? 524287 : 8388607; }

bool allEqual(const uint8_t* p, size_t n, uint8_t v) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

}  // namespace

CheckedDecoder::CheckedDecoder() {
  if (vexaCreateInstance(&instance_) != 0) fail("vexaCreateInstance failed");
}

CheckedDecoder::~CheckedDecoder() {
  if (instance_ != nullptr) vexaReleaseInstance(&instance_);
}

bool CheckedDecoder::fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
  return false;
}

int32_t CheckedDecoder::init(const InitArgs& a) {
  int32_t channels = a.channels, bits = a.bits, rate = a.rate, adif = a.adif, adts = a.adts;
  std::vector<uint8_t> header_copy;
  const uint8_t* header = a.header;
  static const uint8_t kNoBytes[1] = {0};
  if (header != nullptr && a.header_size > 0) {
    header_copy.assign(a.header, a.header + a.header_size);
    header = header_copy.data();
  } else if (header != nullptr) {
    header = kNoBytes;
  }
  initialised_ = false;
  const int32_t r = vexaInit(instance_, &channels, &bits, &rate, &adif, &adts, header,
                             a.header_size, a.external_pce, a.simd, a.downmix, a.map_count, a.map);
  const std::string call = "vexaInit = " + str(r) + ": ";
  if (r < 0) {
    if (r != VEXA_ERR_INVALID_ARG && !isFrameFailure(r)) fail(call + "undocumented result");
    if (channels != a.channels || bits != a.bits || rate != a.rate || adif != a.adif ||
        adts != a.adts)
      fail(call + "changed the in/out variables on failure");
    return r;
  }
  if (r != 0) fail(call + "undocumented result");
  if (channels < 1 || channels > 64) return fail(call + "channels " + str(channels)), r;
  if (bits != a.bits) fail(call + "changed bits_per_sample");
  if (rate < 8000 || rate > 96000) fail(call + "sample_rate " + str(rate));
  // Detection settles a flag pair of -1/-1 when it had bytes to look at.
  if (adif < -1 || adif > 1 || adts < -1 || adts > 1 ||
      (adif == -1 && adts == -1 && header != nullptr && a.header_size > 0))
    fail(call + "flags " + str(adif) + "/" + str(adts));

  initialised_ = true;
  channels_ = channels;
  rate_ = rate;
  adif_ = adif;
  adts_ = adts;
  bits_ = bits;
  frame_bytes_ = (bits == 16 ? 2 : 3) * channels * 1024;
  int32_t info[4] = {0, 0, 0, 0};
  vexaGetInfo(instance_, &info[0], &info[1], &info[2], &info[3]);
  if (info[0] != channels * 3072 || info[1] != frame_bytes_ || info[2] != channels * 768 ||
      info[3] != frame_bytes_)
    fail(call + "buffer sizes " + str(info[0]) + ", " + str(info[1]) + ", " + str(info[2]) + ", " +
         str(info[3]) + " for " + str(channels) + " channels");
  calls_since_init_ = 0;
  empty_seen_ = false;
  last_synthesis_.assign(size_t(1024 * channels), 0);
  synthesis_known_ = true;
  position_written_.assign(size_t(channels), false);
  for (int32_t ch = 0; ch < channels; ++ch) {
    const int32_t p = ch < a.map_count ? a.map[ch] : ch;
    if (p < 0 || p >= channels) {
      fail(call + "accepted map entry " + str(p) + " of channel " + str(ch) + " for " +
           str(channels) + " channels");
      continue;
    }
    position_written_[size_t(p)] = true;
  }
  return r;
}

int32_t CheckedDecoder::reset() {
  const int32_t r = vexaReset(instance_);
  if (r == 0) {
    if (!initialised_) fail("vexaReset succeeded on an instance whose vexaInit failed");
  } else if (initialised_) {
    fail("vexaReset = " + str(r) + " after a successful vexaInit");
  } else if (r != VEXA_ERR_NOT_INITIALISED) {
    fail("vexaReset = " + str(r) + ", expected VEXA_ERR_NOT_INITIALISED");
  }
  initialised_ = initialised_ && r == 0;
  calls_since_init_ = 0;
  empty_seen_ = false;
  std::fill(last_synthesis_.begin(), last_synthesis_.end(), 0);
  synthesis_known_ = true;
  return r;
}

DecodeResult CheckedDecoder::decode(const uint8_t* data, int32_t size, int32_t parse_only,
                                    int32_t capacity) {
  DecodeResult out;
  if (capacity < 0) capacity = frame_bytes_;
  std::vector<uint8_t> input(data, data + size);
  const uint8_t fill = uint8_t(0x5A + calls_since_init_ * 7);
  std::vector<uint8_t> buffer(size_t(capacity) + 2 * kGuardBytes, fill);
  uint8_t* output = buffer.data() + kGuardBytes;
  int32_t consumed = kSentinel, written = kSentinel;
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* in = size > 0 ? input.data() : kEmpty;
  const int32_t r =
      vexaMain(instance_, in, size, &consumed, output, capacity, &written, parse_only);
  out.result = r;
  out.consumed = consumed;
  const std::string call = "vexaMain(size " + str(size) + ", capacity " + str(capacity) +
                           ", parse_only " + str(parse_only) + ") = " + str(r) + ": ";
  if (!allEqual(buffer.data(), kGuardBytes, fill) ||
      !allEqual(output + capacity, kGuardBytes, fill))
    return fail(call + "wrote outside the output buffer"), out;

  // Refused before decoding: nothing may change.
  if (!initialised_ || capacity < frame_bytes_) {
    const int32_t expected = !initialised_ ? VEXA_ERR_NOT_INITIALISED : VEXA_ERR_INVALID_ARG;
    if (r != expected) fail(call + "expected " + str(expected));
    if (consumed != kSentinel || written != kSentinel) fail(call + "changed *consumed/*written");
    if (!allEqual(output, size_t(capacity), fill)) fail(call + "wrote output");
    return out;
  }

  // A frame that needs more bytes leaves no trace: it is to be tried again.
  if (r != VEXA_ERR_BUFFER_OVERRUN) ++calls_since_init_;
  if (size == 0) empty_seen_ = true;
  int32_t info[4] = {0, 0, 0, 0};
  vexaGetInfo(instance_, &info[0], &info[1], &info[2], &info[3]);
  if (info[2] != consumed || info[3] != written)
    fail(call + "vexaGetInfo disagrees with *consumed/*written");

  if (r < 0) {
    if (!isFrameFailure(r)) fail(call + "undocumented result");
    if (consumed != size || written != capacity)
      fail(call + "*consumed " + str(consumed) + ", *written " + str(written) +
           " do not repeat the sizes passed in");
    if (!allEqual(output, size_t(capacity), fill)) fail(call + "wrote output on failure");
    return out;
  }
  if (consumed < 0 || consumed > size) fail(call + "*consumed " + str(consumed));
  if (size == 0 && consumed != 0) fail(call + "consumed bytes of an empty input");

  const int32_t expected = empty_seen_ ? 0 : calls_since_init_ == 1 ? 1 : 2;
  if (r != expected) fail(call + "expected frame result " + str(expected));
  if (r == 0) {
    if (written != 0) fail(call + "*written " + str(written) + " without output");
    if (!allEqual(output, size_t(capacity), fill)) fail(call + "wrote output without a frame");
    if (parse_only == 0) synthesis_known_ = false;
    return out;
  }
  if (written != frame_bytes_) return fail(call + "*written " + str(written)), out;
  if (!allEqual(output + frame_bytes_, size_t(capacity - frame_bytes_), fill))
    fail(call + "wrote past the PCM frame");
  const int32_t bytes_per_sample = bits_ == 16 ? 2 : 3;
  const int32_t limit = pcmLimit(bits_);
  std::vector<int32_t> samples(size_t(1024 * channels_), 0);
  for (int32_t n = 0; n < 1024 * channels_; ++n) {
    const uint8_t* p = output + size_t(n) * size_t(bytes_per_sample);
    if (!position_written_[size_t(n % channels_)]) {
      if (!allEqual(p, size_t(bytes_per_sample), fill))
        return fail(call + "wrote interleave position " + str(n % channels_) +
                    " that no channel maps to"),
               out;
      continue;
    }
    const int32_t v = sampleAt(p, bits_);
    if (v < -limit || v > limit)
      return fail(call + "sample " + str(n) + " = " + str(v) + " outside the PCM range"), out;
    samples[size_t(n)] = v;
  }
  if (parse_only == 0) {
    last_synthesis_ = samples;
    synthesis_known_ = true;
  } else if (synthesis_known_ && samples != last_synthesis_) {
    fail(call + "a parse-only frame differs from the last synthesised one");
  }
  out.pcm.assign(output, output + frame_bytes_);
  return out;
}

namespace {

// ---- Decoder target ------------------------------------------------------

// Field widths of the record's words, for clamping and for the validity
// rule: scalars, then the arrays with the count that governs them.
struct ScalarField {
  int word, bits;
};
constexpr ScalarField kScalars[] = {{0, 4},  {1, 2},  {2, 4},  {3, 4},  {4, 4},  {5, 4},
                                    {6, 2},  {7, 3},  {8, 4},  {9, 1},  {10, 4}, {11, 1},
                                    {12, 4}, {13, 1}, {14, 2}, {15, 1}, {156, 8}};
struct ArrayField {
  int first_word, length, count_word, bits;
};
constexpr ArrayField kArrays[] = {{16, 16, 3, 1},  {32, 16, 3, 4}, {48, 16, 4, 1}, {64, 16, 4, 4},
                                  {80, 16, 5, 1},  {96, 16, 5, 4}, {112, 4, 6, 4}, {116, 8, 7, 4},
                                  {124, 16, 8, 1}, {140, 16, 8, 4}};

bool fits(int32_t v, int bits) { return v >= 0 && v < (1 << bits); }

// Whether the record is one the library must accept: every field that the
// byte form carries inside its width (so every count inside its array).
bool recordValid(const int32_t* w) {
  for (const ScalarField& f : kScalars)
    if (!fits(w[f.word], f.bits)) return false;
  for (const ArrayField& a : kArrays)
    for (int32_t i = 0; i < w[a.count_word]; ++i)
      if (!fits(w[a.first_word + i], a.bits)) return false;
  return true;
}

// Whether every field is inside its width, the entries beyond the counts
// too. Only then does every later state of the record, after stream PCEs
// that raise a count and are cut short, have an exact byte form.
bool recordClean(const int32_t* w) {
  for (const ScalarField& f : kScalars)
    if (!fits(w[f.word], f.bits)) return false;
  for (const ArrayField& a : kArrays)
    for (int i = 0; i < a.length; ++i)
      if (!fits(w[a.first_word + i], a.bits)) return false;
  return true;
}

void clampRecord(int32_t* w, int keep_word) {
  for (const ScalarField& f : kScalars)
    if (f.word != keep_word) w[f.word] = int32_t(uint32_t(w[f.word]) & ((1u << f.bits) - 1));
  for (const ArrayField& a : kArrays)
    for (int i = 0; i < a.length; ++i) {
      const int word = a.first_word + i;
      if (word != keep_word) w[word] = int32_t(uint32_t(w[word]) & ((1u << a.bits) - 1));
    }
}

bool sameRecord(const PceRecord& a, const PceRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Byte form out, in again: the record and the bytes must survive.
void checkRoundTrip(CheckedDecoder& d, const std::string& what) {
  PceRecord before, after;
  vexaGetPCE(d.instance(), &before);
  uint8_t bytes1[VEXA_MAX_PCE_BIN_SIZE] = {}, bytes2[VEXA_MAX_PCE_BIN_SIZE] = {};
  int32_t length1 = -1, length2 = -1;
  if (vexaGetPCEBin(d.instance(), bytes1, &length1) != 0 || length1 < 1 ||
      length1 > VEXA_PCE_BIN_ROOM)
    return void(d.fail(what + ": vexaGetPCEBin length " + str(length1)));
  std::vector<uint8_t> exact(bytes1, bytes1 + length1);
  const int32_t r = vexaSetPCEBin(d.instance(), exact.data(), &length1);
  if (r != 0) return void(d.fail(what + ": vexaSetPCEBin of vexaGetPCEBin's bytes = " + str(r)));
  vexaGetPCE(d.instance(), &after);
  // The byte form ends the comment with a 0 in the record.
  if (before.comment_field_bytes >= 0 && before.comment_field_bytes < 256)
    before.comment_field_data[before.comment_field_bytes] = 0;
  if (!sameRecord(before, after)) {
    int32_t a[221], b[221];
    std::memcpy(a, &before, sizeof a);
    std::memcpy(b, &after, sizeof b);
    int word = 0;
    while (a[word] == b[word]) ++word;
    d.fail(what + ": record changed by its own byte form (word " + str(word) + ": " + str(a[word]) +
           " became " + str(b[word]) + ")");
  }
  if (vexaGetPCEBin(d.instance(), bytes2, &length2) != 0 || length2 != length1 ||
      std::memcmp(bytes1, bytes2, size_t(length1)) != 0)
    d.fail(what + ": byte form changed by a round trip");
}

struct DecoderConfig {
  InitArgs init;
  int32_t map[64];
  int32_t capacity_kind, parse_mask, action, action_phase, chunk, calls, extra;
};

int32_t flagFrom(int bits) { return bits == 1 ? 0 : bits == 2 ? 1 : -1; }

DecoderConfig parseConfig(const uint8_t* h, const uint8_t* stream, size_t stream_size) {
  DecoderConfig c{};
  InitArgs& a = c.init;
  a.channels = h[0] % 65;
  a.bits = (h[1] & 3) == 1 ? 20 : (h[1] & 3) == 2 ? 24 : 16;
  a.adif = flagFrom((h[1] >> 2) & 3);
  a.adts = flagFrom((h[1] >> 4) & 3);
  a.external_pce = (h[1] >> 6) & 1;
  a.simd = (h[1] >> 7) & 1;
  a.rate = kFuzzRates[h[2] & 15];
  a.downmix = ((h[2] >> 4) & 3) % 3;

  // Map entries are stated for the channels passed in (8 when they are to
  // be detected); vexaInit must refuse those that miss the final frame.
  const int32_t n = a.channels > 0 ? a.channels : 8;
  const int kind = h[3] & 7;
  const int32_t shorten = h[3] >> 3;
  a.map_count = kind == 0 ? 0 : kind == 7 ? n : (n > shorten ? n - shorten : 1);
  uint32_t seed = 0x9E3779B9u * (uint32_t(h[3]) + 1);
  for (int32_t i = 0; i < a.map_count; ++i) {
    switch (kind) {
      case 1:
        c.map[i] = i;
        break;
      case 2:
        c.map[i] = n - 1 - i;
        break;
      case 3:
        c.map[i] = (i ^ 1) < n ? (i ^ 1) : i;
        break;
      case 4:
        c.map[i] = 0;
        break;
      case 5:
        c.map[i] = i == a.map_count - 1 ? n : i;
        break;
      case 6:
        c.map[i] = i == 0 ? -1 : i;
        break;
      default:
        seed = seed * 1664525u + 1013904223u;
        c.map[i] = int32_t((seed >> 16) % uint32_t(n + 2)) - 1;
        break;
    }
  }
  const int32_t header = h[4] | (h[5] << 8);
  if (header > 0) {
    a.header = stream;
    a.header_size = int32_t(std::min<size_t>(size_t(header - 1), stream_size));
  }
  c.capacity_kind = h[6] & 7;
  c.parse_mask = h[7];
  c.action = h[8] & 7;
  c.action_phase = (h[8] >> 3) & 7;
  c.chunk = h[9] == 0 ? VEXA_MAX_INPUT_SIZE : 8 * h[9];
  c.calls = 2 + h[10] % 16;
  c.extra = h[11];
  return c;
}

int32_t capacityFor(int kind, int32_t frame_bytes) {
  switch (kind) {
    case 4:
      return VEXA_MAX_OUTPUT_SIZE;
    case 5:
      return frame_bytes > 0 ? frame_bytes - 1 : 0;
    case 6:
      return frame_bytes / 2;
    case 7:
      return 0;
    default:
      return frame_bytes;
  }
}

// The decoder under test and its shadow: a new instance set up at every
// successful vexaInit and vexaReset of the first (with the same arguments,
// or with the configuration that vexaReset uses) and handed every later
// call. The two must agree on every result, every byte consumed and every
// PCM byte: nothing the first instance decoded before its initialisation
// may show in what it decodes after it.
class ShadowedDecoder {
 public:
  CheckedDecoder& main() { return main_; }
  bool initialised() const { return main_.initialised(); }
  std::string failure() const {
    if (!main_.failure().empty()) return main_.failure();
    if (shadow_ && !shadow_->failure().empty()) return "shadow instance: " + shadow_->failure();
    return mismatch_;
  }

  int32_t init(const InitArgs& a) {
    const int32_t r = main_.init(a);
    shadow_.reset();
    if (r != 0) return r;
    // vexaReset sets up the stream as detected, without header bytes; a
    // stream mixed down is set up with its own channel count again.
    reset_args_ = a;
    reset_args_.header = nullptr;
    reset_args_.header_size = 0;
    reset_args_.channels = main_.channels();
    reset_args_.rate = main_.sampleRate();
    reset_args_.adif = main_.adifFlag();
    reset_args_.adts = main_.adtsFlag();
    unmixed_ = a;
    unmixed_.downmix = 0;
    startShadow(a, "vexaInit");
    return r;
  }

  int32_t reset() {
    const int32_t r = main_.reset();
    shadow_.reset();
    if (r == 0 && used_) {
      if (reset_args_.downmix != 0) {
        // The channel count of the stream before the mixdown.
        CheckedDecoder unmixed;
        if (unmixed.init(unmixed_) == 0 && (unmixed.channels() == 5 || unmixed.channels() == 6))
          reset_args_.channels = unmixed.channels();
      }
      startShadow(reset_args_, "vexaReset");
    }
    return r;
  }

  // The instance has been used before (a new one needs no shadow: it is a
  // fresh instance itself).
  void markUsed() { used_ = true; }

  DecodeResult decode(const uint8_t* data, int32_t size, int32_t parse_only, int32_t capacity) {
    used_ = true;
    DecodeResult a = main_.decode(data, size, parse_only, capacity);
    if (shadow_) {
      const DecodeResult b = shadow_->decode(data, size, parse_only, capacity);
      if (a.result != b.result || a.consumed != b.consumed || a.pcm != b.pcm)
        mismatched("vexaMain(size " + str(size) + ", parse_only " + str(parse_only) +
                   ") = " + str(a.result) + " consumed " + str(a.consumed) + ", a fresh instance " +
                   str(b.result) + " consumed " + str(b.consumed) +
                   (a.pcm != b.pcm ? ", PCM differs" : ""));
      comparePce("vexaMain");
    }
    return a;
  }

  // The same call on both instances; their results must agree.
  template <class Call>
  int32_t both(const char* what, Call call) {
    used_ = true;
    const int32_t r = call(main_.instance());
    if (shadow_) {
      const int32_t s = call(shadow_->instance());
      if (r != s) mismatched(std::string(what) + " = " + str(r) + ", a fresh instance " + str(s));
      comparePce(what);
    }
    return r;
  }

 private:
  void startShadow(const InitArgs& a, const char* after) {
    if (!used_) return;
    shadow_ = std::make_unique<CheckedDecoder>();
    if (shadow_->init(a) != 0 || shadow_->channels() != main_.channels())
      mismatched(std::string("a fresh instance refused the configuration of ") + after);
  }
  void comparePce(const std::string& what) {
    PceRecord a, b;
    if (vexaGetPCE(main_.instance(), &a) != 0 || vexaGetPCE(shadow_->instance(), &b) != 0) return;
    if (std::memcmp(&a, &b, sizeof a) != 0)
      mismatched("after " + what + " the PCE record differs from a fresh instance's");
  }
  void mismatched(const std::string& what) {
    if (mismatch_.empty()) mismatch_ = "differs from a fresh instance: " + what;
  }

  CheckedDecoder main_;
  std::unique_ptr<CheckedDecoder> shadow_;
  InitArgs reset_args_;
  InitArgs unmixed_;  // the last vexaInit's arguments without the mixdown
  std::string mismatch_;
  bool used_ = false;
};

// The action between calls; stream bytes at `at` feed vexaSetPCEBin and
// vexaSetPCE. *unclean_record is set when vexaSetPCE took a record with
// out-of-width entries beyond its counts (allowed: they are not carried).
void betweenCalls(ShadowedDecoder& d, const DecoderConfig& c, const uint8_t* at, size_t left,
                  bool* unclean_record) {
  if (c.action == 1 || c.action == 5) d.reset();
  if (c.action == 6) d.init(c.init);
  if (c.action == 2 || c.action == 5) {
    const int32_t length = c.extra == 255 ? 321 : c.extra;
    std::vector<uint8_t> bytes(size_t(std::max(length, 1)), 0);
    std::memcpy(bytes.data(), at, std::min(left, size_t(length)));
    const int32_t r = d.both("vexaSetPCEBin", [&](DecoderInstance* instance) {
      int32_t n = length;
      return vexaSetPCEBin(instance, bytes.data(), &n);
    });
    const int32_t expected = !d.initialised() ? VEXA_ERR_NOT_INITIALISED
                             : length > 320   ? VEXA_ERR_INVALID_ARG
                                              : 0;
    if (r != expected) d.main().fail("vexaSetPCEBin = " + str(r) + ", expected " + str(expected));
  }
  if (c.action == 3 && d.initialised()) {
    PceRecord pce;
    vexaGetPCE(d.main().instance(), &pce);
    int32_t words[221];
    std::memcpy(words, &pce, sizeof words);
    const size_t word = size_t(c.extra % 221);
    int32_t value = 0;
    std::memcpy(&value, at, std::min<size_t>(left, 4));
    words[word] = word < 157 ? value % 64 : value;  // mostly in range, sometimes not
    std::memcpy(&pce, words, sizeof words);
    const int32_t r =
        d.both("vexaSetPCE", [&](DecoderInstance* instance) { return vexaSetPCE(instance, &pce); });
    if (r != 0 && r != VEXA_ERR_INVALID_ARG) d.main().fail("vexaSetPCE = " + str(r));
    if (r == 0 && !recordClean(words)) *unclean_record = true;
  }
  if (c.action == 4) d.decode(at, 0, 0, capacityFor(c.capacity_kind, d.main().frameBytes()));
}

// What a session produced, call by call: result, bytes consumed, PCM.
struct Transcript {
  std::vector<DecodeResult> calls;
  bool operator==(const Transcript& o) const {
    if (calls.size() != o.calls.size()) return false;
    for (size_t i = 0; i < calls.size(); ++i)
      // (A failed call repeats the bytes it was given.)
      if (calls[i].result != o.calls[i].result || calls[i].pcm != o.calls[i].pcm ||
          (calls[i].result >= 0 && calls[i].consumed != o.calls[i].consumed))
        return false;
    return true;
  }
};

// Bytes handed to each call: the configured chunk, or with a seed random
// pieces of 1 byte to a few frames (a host that reads its input in pieces
// of whatever size).
struct Pieces {
  int32_t chunk;
  uint32_t seed;  // 0: always chunk
  int32_t next() {
    if (seed == 0) return chunk;
    seed = seed * 1664525u + 1013904223u;
    const uint32_t kind = seed >> 30;
    const uint32_t v = (seed >> 8) & 0xFFFFu;
    return kind == 0   ? int32_t(1 + v % 8)
           : kind == 1 ? int32_t(1 + v % 256)
                       : int32_t(1 + v % 4096);
  }
};

// vexaInit, then the stream call by call with the actions between calls.
// A call that returns VEXA_ERR_BUFFER_OVERRUN is made again with more bytes
// (it must have changed nothing); when the stream has none, the session
// ends. Only the other calls are in the transcript.
Transcript runSession(ShadowedDecoder& d, const DecoderConfig& c, const uint8_t* stream,
                      size_t stream_size, Pieces pieces) {
  Transcript t;
  d.init(c.init);
  // Decoding is tried after a failed vexaInit too: it must be refused.
  const int32_t capacity = capacityFor(c.capacity_kind, d.main().frameBytes());
  size_t pos = 0;
  bool unclean_record = false;
  for (int32_t call = 0; call < c.calls && pos < stream_size && d.failure().empty(); ++call) {
    const size_t left = stream_size - pos;
    size_t bytes = std::min(left, size_t(pieces.next()));
    DecodeResult r;
    for (;;) {
      r = d.decode(stream + pos, int32_t(bytes), (c.parse_mask >> (call % 8)) & 1, capacity);
      if (r.result != VEXA_ERR_BUFFER_OVERRUN || bytes == left || !d.failure().empty()) break;
      bytes = std::min(left, std::max(bytes * 2, bytes + size_t(pieces.next())));
    }
    if (r.result == VEXA_ERR_BUFFER_OVERRUN) break;  // a frame cut short at the end
    t.calls.push_back(r);
    // After a failure move on by one byte, to find the next frame.
    if (r.result < 0)
      pos += 1;
    else if (r.consumed > 0)
      pos += size_t(r.consumed);
    else
      break;
    if (call % 8 == c.action_phase && pos < stream_size)
      betweenCalls(d, c, stream + pos, stream_size - pos, &unclean_record);
  }
  // Whatever the stream's PCEs left in the record has an exact byte form.
  if (d.initialised() && d.failure().empty() && !unclean_record)
    checkRoundTrip(d.main(), "after decoding");
  return t;
}

// Leaves state of another stream in every part of the instance that
// vexaInit does not clear: the same bytes as raw blocks of 64 channels,
// parsed (what vexaInit leaves is parser state) and once synthesised.
// Plain calls: the checks are the fresh sessions' business.
void dirty(DecoderInstance* instance, const uint8_t* stream, size_t stream_size) {
  int32_t channels = 64, bits = 16, rate = 48000, adif = 0, adts = 0;
  if (vexaInit(instance, &channels, &bits, &rate, &adif, &adts, nullptr, 0, 0, 0, 0, 0, nullptr) !=
      0)
    return;
  std::vector<uint8_t> output(size_t(2 * 64 * 1024));
  for (size_t pos = 0, call = 0; pos < stream_size && call < 8; ++call) {
    const int32_t bytes = int32_t(std::min<size_t>(stream_size - pos, 4096));
    int32_t consumed = 0, written = 0;
    const int32_t r = vexaMain(instance, stream + pos, bytes, &consumed, output.data(),
                               int32_t(output.size()), &written, call == 0 ? 0 : 1);
    pos += r < 0 ? 1 : size_t(std::max(consumed, 1));
  }
}

uint32_t hashOf(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h | 1u;
}

}  // namespace

std::string checkDecoderInput(const uint8_t* data, size_t size) {
  uint8_t header[kDecoderConfigBytes] = {};
  if (size > 0) std::memcpy(header, data, std::min(size, kDecoderConfigBytes));
  const uint8_t* stream = data + std::min(size, kDecoderConfigBytes);
  const size_t stream_size = size - size_t(stream - data);
  DecoderConfig c = parseConfig(header, stream, stream_size);
  c.init.map = c.init.map_count > 0 ? c.map : nullptr;

  ShadowedDecoder d;
  const Transcript fresh = runSession(d, c, stream, stream_size, Pieces{c.chunk, 0});
  if (!d.failure().empty()) return d.failure();

  // The same stream in pieces of random sizes: a call short of bytes
  // changes nothing, so the calls that decode give the same transcript.
  ShadowedDecoder split;
  const Transcript pieces =
      runSession(split, c, stream, stream_size, Pieces{c.chunk, hashOf(data, size)});
  if (!split.failure().empty()) return "split into pieces: " + split.failure();
  if (!(pieces == fresh)) return "split into pieces, the stream decodes differently";
  if ((header[10] & 0x80) == 0) return "";

  // vexaInit starts afresh whatever the instance decoded before.
  ShadowedDecoder used;
  dirty(used.main().instance(), stream, stream_size);
  used.markUsed();
  const Transcript again = runSession(used, c, stream, stream_size, Pieces{c.chunk, 0});
  if (!used.failure().empty()) return "on a used instance: " + used.failure();
  if (!(again == fresh)) return "a used instance decodes differently after vexaInit";
  return "";
}

// ---- PCE target ------------------------------------------------------------

namespace {

// A silent 5.1 raw data block (SCE, CPE, CPE, LFE, END; long windows,
// max_sfb 0), packed MSB first.
std::vector<uint8_t> silentFivePointOne() {
  std::vector<uint8_t> bytes;
  int bit = 0;
  auto put = [&](uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++bit) {
      if (bit % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() = uint8_t(bytes.back() | (0x80u >> (bit % 8)));
    }
  };
  // global_gain, ics_info (reserved, sequence, shape, max_sfb 0, no
  // predictor), no pulse, TNS or gain control data.
  auto stream = [&] {
    put(100, 8);
    put(0, 11);
    put(0, 3);
  };
  put(0, 3);
  put(0, 4);
  stream();  // SCE
  for (uint32_t tag = 0; tag < 2; ++tag) {
    put(1, 3);
    put(tag, 4);
    put(0, 1);
    stream();
    stream();
  }
  put(3, 3);
  put(0, 4);
  stream();   // LFE
  put(7, 3);  // END
  return bytes;
}

}  // namespace

std::string checkPceInput(const uint8_t* data, size_t size) {
  uint8_t config[kPceConfigBytes] = {};
  if (size > 0) std::memcpy(config, data, std::min(size, kPceConfigBytes));
  const uint8_t* rest = data + std::min(size, kPceConfigBytes);
  const size_t rest_size = size - size_t(rest - data);

  // Raw 5.1 at 48 kHz, mixed down, so that the decode at the end exercises
  // the mixdown with whatever record is installed.
  CheckedDecoder d;
  InitArgs a;
  a.channels = 6;
  a.adif = 0;
  a.adts = 0;
  a.simd = (config[0] >> 4) & 1;
  a.downmix = (config[0] >> 3) & 1 ? 1 : 2;
  if (d.init(a) != 0) return d.failure().empty() ? "vexaInit of raw 5.1 failed" : d.failure();

  if ((config[0] & 1) == 0) {
    const int kind = (config[0] >> 1) & 3;
    const int32_t rest_len = int32_t(std::min<size_t>(rest_size, 4096));
    int32_t length = kind == 0   ? rest_len
                     : kind == 1 ? rest_len % 321
                     : kind == 2 ? -1 - config[1]
                                 : rest_len;
    if (kind == 3) {
      int32_t too_long = 321 + rest_len;
      std::vector<uint8_t> big(size_t(too_long), 0);
      if (rest_len > 0) std::memcpy(big.data(), rest, size_t(rest_len));
      PceRecord before, after;
      vexaGetPCE(d.instance(), &before);
      const int32_t r = vexaSetPCEBin(d.instance(), big.data(), &too_long);
      vexaGetPCE(d.instance(), &after);
      if (r != VEXA_ERR_INVALID_ARG)
        d.fail("vexaSetPCEBin of " + str(too_long) + " bytes = " + str(r));
      if (!sameRecord(before, after)) d.fail("a refused vexaSetPCEBin changed the record");
      length = rest_len % 321;
    }
    // Exactly the given bytes, so that a read past them is a sanitizer report.
    std::vector<uint8_t> bytes(rest, rest + std::max<int32_t>(0, std::min(length, rest_len)));
    bytes.resize(size_t(std::max<int32_t>(length, 1)), 0);
    const int32_t r = vexaSetPCEBin(d.instance(), bytes.data(), &length);
    const int32_t expected = length > 320 ? VEXA_ERR_INVALID_ARG : 0;
    if (r != expected) d.fail("vexaSetPCEBin of " + str(length) + " bytes = " + str(r));
    checkRoundTrip(d, "byte form");
  } else {
    int32_t words[221] = {};
    if (rest_size > 0) std::memcpy(words, rest, std::min(rest_size, sizeof words));
    if (config[0] & 2) clampRecord(words, config[1] % 221);
    PceRecord pce, before, after;
    std::memcpy(&pce, words, sizeof pce);
    vexaGetPCE(d.instance(), &before);
    const int32_t r = vexaSetPCE(d.instance(), &pce);
    vexaGetPCE(d.instance(), &after);
    const bool valid = recordValid(words);
    if (r != (valid ? 0 : VEXA_ERR_INVALID_ARG))
      d.fail("vexaSetPCE = " + str(r) + " for a record that is " + (valid ? "valid" : "invalid"));
    else if (!sameRecord(after, valid ? pce : before))
      d.fail(valid ? "vexaSetPCE stored another record"
                   : "a refused vexaSetPCE changed the record");
    if (valid && d.failure().empty()) checkRoundTrip(d, "record");
  }

  // Whatever was installed, decoding stays within the contract.
  const std::vector<uint8_t> frame = silentFivePointOne();
  for (int call = 0; call < 2 && d.failure().empty(); ++call) d.decode(frame);
  return d.failure();
}

}  // namespace vexa_fuzz
