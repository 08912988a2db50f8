// The embedding guide at the top of vexa.h, call by call on a real stream:
// what each result means for the next call, what *consumed and *written
// hold, the empty call, and the ADTS helpers of vexa_adts.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vexa/vexa.h"
#include "vexa/vexa_adts.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sampleStream() {
  std::ifstream in(std::string(VEXA_SOURCE_DIR) + "/samples/sample.aac", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Frame {
  size_t start, length;
};

// The frames as vexa_adts.h finds them.
std::vector<Frame> framesOf(const Bytes& s) {
  std::vector<Frame> frames;
  size_t pos = 0, at = 0;
  VexaAdtsHeader h;
  while (vexa_adts_find(s.data(), s.size(), pos, 1, &at, &h) == VEXA_ADTS_FOUND) {
    frames.push_back({at, size_t(h.frame_length)});
    pos = at + size_t(h.frame_length);
  }
  return frames;
}

struct Call {
  int32_t result, consumed, written;
  Bytes pcm;
};

class Host {
 public:
  Host(const Bytes& stream, const Frame& first) {
    EXPECT_EQ(vexaCreateInstance(&dec_), 0);
    int32_t channels = 0, bits = 16, rate = 44100, adif = -1, adts = -1;
    init_ = vexaInit(dec_, &channels, &bits, &rate, &adif, &adts, stream.data() + first.start,
                     int32_t(first.length), 0, 1, 0, 0, nullptr);
    frame_bytes_ = 2 * channels * 1024;
  }
  ~Host() { vexaReleaseInstance(&dec_); }
  int32_t init() const { return init_; }
  DecoderInstance* get() { return dec_; }
  Call decode(const uint8_t* data, size_t size) {
    Call c;
    c.pcm.assign(VEXA_MAX_OUTPUT_SIZE, 0xAB);
    c.consumed = -7;
    c.written = -7;
    c.result = vexaMain(dec_, data, int32_t(size), &c.consumed, c.pcm.data(), int32_t(c.pcm.size()),
                        &c.written, 0);
    c.pcm.resize(c.result > 0 ? size_t(c.written) : 0);
    return c;
  }
  int32_t frameBytes() const { return frame_bytes_; }

 private:
  DecoderInstance* dec_ = nullptr;
  int32_t init_ = -1;
  int32_t frame_bytes_ = 0;
};

class EmbeddingGuide : public ::testing::Test {
 protected:
  void SetUp() override {
    stream = sampleStream();
    frames = framesOf(stream);
    ASSERT_GT(frames.size(), 20u);
  }
  const uint8_t* at(size_t k) const { return stream.data() + frames[k].start; }
  Bytes stream;
  std::vector<Frame> frames;
};

TEST_F(EmbeddingGuide, OneWholeFramePerCallAndMoreBytesChangeNothing) {
  Host exact(stream, frames[0]), more(stream, frames[0]);
  ASSERT_EQ(exact.init(), 0);
  ASSERT_EQ(more.init(), 0);
  for (size_t k = 0; k < 10; ++k) {
    const Call a = exact.decode(at(k), frames[k].length);
    // Everything up to the end of the stream: the next frames are not read.
    const Call b = more.decode(at(k), stream.size() - frames[k].start);
    EXPECT_EQ(a.result, k == 0 ? VEXA_DECODE_FIRST_FRAME : VEXA_DECODE_NEXT_FRAME) << k;
    EXPECT_EQ(a.consumed, int32_t(frames[k].length)) << "consumed is aac_frame_length";
    EXPECT_EQ(a.written, exact.frameBytes());
    EXPECT_EQ(b.result, a.result);
    EXPECT_EQ(b.consumed, a.consumed);
    EXPECT_EQ(b.pcm, a.pcm) << k;
  }
}

TEST_F(EmbeddingGuide, BufferOverrunMeansGiveMeMoreBytesAndChangesNothing) {
  Host plain(stream, frames[0]), retried(stream, frames[0]);
  for (size_t k = 0; k < 6; ++k) {
    const Call a = plain.decode(at(k), frames[k].length);
    if (k == 3) {
      // Short of bytes, and then of the header's: "more", sizes repeated.
      for (size_t cut : {frames[k].length - 1, size_t(5), size_t(1)}) {
        const Call s = retried.decode(at(k), cut);
        EXPECT_EQ(s.result, VEXA_ERR_BUFFER_OVERRUN) << cut;
        EXPECT_EQ(s.consumed, int32_t(cut)) << "a failure repeats input_size";
        EXPECT_EQ(s.written, VEXA_MAX_OUTPUT_SIZE) << "and output_size";
      }
    }
    const Call b = retried.decode(at(k), frames[k].length);
    EXPECT_EQ(b.result, a.result) << k;
    EXPECT_EQ(b.pcm, a.pcm) << "the short calls left no trace, frame " << k;
  }
}

TEST_F(EmbeddingGuide, ADamagedFrameIsSkippedWithoutAReset) {
  Host host(stream, frames[0]);
  Bytes damaged(at(5), at(5) + frames[5].length);
  damaged[7] = uint8_t((damaged[7] & 0x1F) | (2 << 5));  // a coupling channel element
  Bytes no_sync(at(5), at(5) + frames[5].length);
  no_sync[0] = 0x00;  // no syncword where a frame should begin
  for (size_t k = 0; k < 5; ++k) ASSERT_GT(host.decode(at(k), frames[k].length).result, 0);
  const Call c = host.decode(damaged.data(), damaged.size());
  EXPECT_EQ(c.result, VEXA_ERR_COUPLING);
  EXPECT_EQ(c.consumed, int32_t(damaged.size()));
  EXPECT_EQ(host.decode(no_sync.data(), no_sync.size()).result, VEXA_ERR_HEADER);
  for (size_t k = 6; k < 12; ++k) {
    const Call n = host.decode(at(k), frames[k].length);
    EXPECT_EQ(n.result, VEXA_DECODE_NEXT_FRAME) << k;
    EXPECT_EQ(n.written, host.frameBytes()) << k;
  }
}

TEST_F(EmbeddingGuide, AnEmptyCallEndsTheStreamUntilTheNextInitialisation) {
  Host host(stream, frames[0]);
  ASSERT_EQ(host.decode(at(0), frames[0].length).result, VEXA_DECODE_FIRST_FRAME);
  const Bytes none(1, 0);
  const Call flush = host.decode(none.data(), 0);
  EXPECT_EQ(flush.result, VEXA_DECODE_NO_OUTPUT);
  EXPECT_EQ(flush.written, 0);
  EXPECT_EQ(flush.consumed, 0);
  for (size_t k = 1; k < 4; ++k) {
    const Call c = host.decode(at(k), frames[k].length);
    EXPECT_EQ(c.result, VEXA_DECODE_NO_OUTPUT) << k;
    EXPECT_EQ(c.written, 0) << k;
    EXPECT_EQ(c.consumed, int32_t(frames[k].length)) << k;
  }
  ASSERT_EQ(vexaReset(host.get()), 0);
  EXPECT_EQ(host.decode(at(4), frames[4].length).result, VEXA_DECODE_FIRST_FRAME);
}

TEST_F(EmbeddingGuide, AFailedInitialisationAsksForAnother) {
  Host host(stream, frames[0]);
  ASSERT_EQ(host.init(), 0);
  // A Main-profile header: vexaInit refuses it and the instance is not set up.
  Bytes main_profile(at(0), at(0) + frames[0].length);
  main_profile[2] &= 0x3F;
  int32_t channels = 0, bits = 16, rate = 44100, adif = -1, adts = -1;
  EXPECT_EQ(vexaInit(host.get(), &channels, &bits, &rate, &adif, &adts, main_profile.data(),
                     int32_t(main_profile.size()), 0, 1, 0, 0, nullptr),
            VEXA_ERR_HEADER);
  EXPECT_EQ(host.decode(at(1), frames[1].length).result, VEXA_ERR_NOT_INITIALISED);
  EXPECT_EQ(vexaInit(host.get(), &channels, &bits, &rate, &adif, &adts, at(1),
                     int32_t(frames[1].length), 0, 1, 0, 0, nullptr),
            0);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(adts, 1);
  EXPECT_EQ(host.decode(at(1), frames[1].length).result, VEXA_DECODE_FIRST_FRAME);
}

}  // namespace
