#include "adts_reader.h"

#include <algorithm>
#include <cstring>

#include "../messages.h"
#include "audio_config.h"

namespace vexadec {

namespace {
// Metadata at the end is looked for within this many bytes of it, or of
// this many where the bytes do not begin with a tag's signature.
constexpr size_t kTagRoom = 262144;
constexpr size_t kTagPeek = 8192;
// A search for the next header keeps at most this much behind it.
constexpr size_t kScanKeep = 65536;
constexpr size_t kNone = static_cast<size_t>(-1);
}  // namespace

bool adtsFrameConfirmed(ByteSource& src, size_t rel) {
  AdtsHeader h, next;
  size_t avail = src.ensure(rel + 7);
  if (avail < rel + 7 || !parseAdtsHeader(src.data() + rel, avail - rel, h)) return false;
  avail = src.ensure(rel + h.aac_frame_length + 7);
  const size_t end = rel + h.aac_frame_length;
  if (avail == end && src.atEnd()) return true;
  return avail >= end + 7 && parseAdtsHeader(src.data() + end, avail - end, next) &&
         sameAdtsStream(h, next);
}

AdtsReader::AdtsReader(ByteSource& source, Container container, const Tags& tags, uint64_t skipped)
    : src_(source) {
  config_.container = container;
  config_.form = UnitForm::AdtsFrames;
  config_.tags = tags;
  config_.skipped_before = skipped;
  AdtsHeader h;
  const size_t avail = src_.ensure(9);
  if (parseAdtsHeader(src_.data(), avail, h)) describe(h, config_);
  current_ = config_;
}

void AdtsReader::describe(const AdtsHeader& h, StreamConfig& c) const {
  c.object_type = h.profile + 1;
  c.sampling_index = h.sampling_frequency_index;
  c.sample_rate = samplingRateOfIndex(h.sampling_frequency_index);
  c.channel_configuration = h.channel_configuration;
}

bool AdtsReader::confirmedAt(size_t rel, const AdtsHeader& h) {
  const size_t end = rel + h.aac_frame_length;
  const size_t avail = src_.ensure(end + 7);
  if (avail == end && src_.atEnd()) return true;
  AdtsHeader next;
  return avail >= end + 7 && parseAdtsHeader(src_.data() + end, avail - end, next) &&
         sameAdtsStream(h, next);
}

size_t AdtsReader::scan(size_t from) {
  size_t q = from;
  while (true) {
    if (src_.ensure(q + 7) < q + 7) return kNone;
    if (src_.data()[q] == 0xFF && adtsFrameConfirmed(src_, q)) return q;
    ++q;
    // Keep memory bounded while searching long stretches of garbage; the
    // previous frame is no longer needed then.
    if (q > 2 * kScanKeep) {
      src_.skip(q - kScanKeep);
      held_ = 0;
      q = kScanKeep;
    }
  }
}

bool AdtsReader::tagsToEnd(size_t rel) {
  // Only a tag's signature, or an end of the input close by (an APEv2 tag
  // without a header), is worth waiting for more of a live stream.
  size_t avail = src_.ensure(rel + 8);
  const uint8_t* p = src_.data() + rel;
  const bool signature =
      avail >= rel + 3 && (std::memcmp(p, "TAG", 3) == 0 || std::memcmp(p, "ID3", 3) == 0 ||
                           (avail >= rel + 8 && std::memcmp(p, "APETAGEX", 8) == 0));
  avail = src_.ensure(rel + (signature ? kTagRoom : kTagPeek) + 1);
  if (!src_.atEnd() || avail <= rel || avail - rel > kTagRoom) return false;
  return trailingTagsSize(src_.data() + rel, avail - rel, current_.tags) == avail - rel;
}

ReadStatus AdtsReader::readUnit(AccessUnit& u) {
  size_t rel = held_;
  bool searched = false;
  if (distrust_ && have_) {
    distrust_ = false;
    const size_t found = scan(1);
    if (found == kNone) {
      const size_t avail = src_.available();
      if (avail > rel && !tagsToEnd(rel))
        damaged(message(Msg::TrailingBytes, {std::to_string(avail - rel)}));
      src_.skip(avail);
      held_ = 0;
      return src_.failed() ? fail(src_.error()) : ReadStatus::End;
    }
    if (found != rel)
      if (report) report(message(Msg::Resuming, {std::to_string(src_.position() + found)}));
    rel = found;
    searched = true;
  }
  while (true) {
    size_t avail = src_.ensure(rel + 9);
    if (src_.failed()) return fail(src_.error());
    if (avail <= rel) {
      src_.skip(avail);
      held_ = 0;
      return ReadStatus::End;
    }
    AdtsHeader h;
    if (parseAdtsHeader(src_.data() + rel, avail - rel, h)) {
      const bool changed = have_ && !sameAdtsStream(h, last_);
      if (!changed || confirmedAt(rel, h)) {
        src_.skip(rel);
        avail = src_.ensure(h.aac_frame_length);
        u = AccessUnit{};
        u.data = src_.data();
        u.offset = src_.position();
        u.size = std::min(avail, h.aac_frame_length);
        u.blocks = h.number_of_raw_data_blocks_in_frame + 1;
        if (u.size < h.aac_frame_length) {
          u.truncated = true;
          u.expected_size = h.aac_frame_length;
        }
        if (changed) {
          describe(h, current_);
          u.format_change = true;
        }
        last_ = h;
        have_ = true;
        held_ = u.size;
        blocks_out_ += uint64_t(u.blocks);
        return ReadStatus::Unit;
      }
    }
    if (tagsToEnd(rel)) {
      src_.skip(src_.available());
      held_ = 0;
      return ReadStatus::End;
    }
    const size_t id3 = id3v2Size(src_.data() + rel, avail - rel);
    if (id3 > 0) {  // a tag between streams joined together
      if (src_.ensure(rel + id3) >= rel + id3) readId3v2(src_.data() + rel, id3, current_.tags);
      src_.skip(rel);
      held_ = 0;
      for (uint64_t left = id3; left > 0;) {
        const size_t a = src_.ensure(1);
        if (a == 0) break;
        const size_t n = size_t(std::min<uint64_t>(left, a));
        src_.skip(n);
        left -= n;
      }
      rel = 0;
      continue;
    }
    // No header where the previous frame said the next one begins: look
    // again from just after the previous frame's start, in case its length
    // field was the damaged part.
    const uint64_t at = src_.position() + rel;
    const bool after_frame = have_ && held_ > 0 && !searched;
    // The frame whose length led here, numbered as the decode numbers them.
    const std::string previous =
        after_frame
            ? framePlace(blocks_out_ - uint64_t(last_.number_of_raw_data_blocks_in_frame + 1),
                         size_t(src_.position()), current_.sample_rate)
            : std::string();
    const size_t found = scan(after_frame ? 1 : rel + 1);
    searched = true;
    if (found == kNone) {
      const size_t left = src_.available() > rel ? src_.available() - rel : 0;
      damaged(message(Msg::SyncLostForGood, {std::to_string(at), seconds(), std::to_string(left)}));
      src_.skip(src_.available());
      held_ = 0;
      return src_.failed() ? fail(src_.error()) : ReadStatus::End;
    }
    const uint64_t resume = src_.position() + found;
    // A header found before the place the previous frame's length named:
    // that length was the damaged part, so the message starts at its frame.
    if (after_frame && resume < at)
      damaged(
          message(Msg::LengthLeadsNowhere, {previous, std::to_string(at), std::to_string(resume)}));
    else
      damaged(message(Msg::SyncLost, {std::to_string(at), seconds(), std::to_string(resume)}));
    rel = found;
  }
}

BlockReader::BlockReader(ByteSource& source, Container container, const Tags& tags) : src_(source) {
  config_.container = container;
  config_.form = UnitForm::Unframed;
  config_.tags = tags;
  current_ = config_;
}

ReadStatus BlockReader::readUnit(AccessUnit& u) {
  const size_t avail = src_.ensure(window_);
  if (src_.failed()) return fail(src_.error());
  if (avail == 0) return ReadStatus::End;
  u = AccessUnit{};
  u.data = src_.data();
  u.size = std::min(avail, window_);
  u.offset = src_.position();
  return ReadStatus::Unit;
}

}  // namespace vexadec
