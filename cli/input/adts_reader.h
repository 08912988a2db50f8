// ADTS frames from a byte stream (a file, a pipe, or a transport stream's
// elementary stream): steps from header to header, finds the way back to
// the next confirmed header after damage, skips tags, and notices where
// the fixed header changes (another rate or channel configuration).
#pragma once

#include "../adts_scan.h"
#include "../messages.h"
#include "byte_source.h"
#include "reader.h"

namespace vexadec {

class AdtsReader : public Reader {
 public:
  // The window of `source` begins at a confirmed frame; `container` is
  // what holds the frames (ADTS itself, or a transport stream).
  AdtsReader(ByteSource& source, Container container, const Tags& tags, uint64_t skipped);

 protected:
  ReadStatus readUnit(AccessUnit& unit) override;
  // After a frame failed to decode its length field is not trusted: the
  // next frame is looked for from just after its start.
  void onDistrust() override { distrust_ = true; }

 private:
  bool confirmedAt(size_t rel, const AdtsHeader& h);
  size_t scan(size_t from);
  bool tagsToEnd(size_t rel);
  void describe(const AdtsHeader& h, StreamConfig& c) const;
  // Where the output's timeline stands, for messages.
  std::string seconds() const { return secondsText(blocks_out_, current_.sample_rate); }

  ByteSource& src_;
  AdtsHeader last_;
  bool have_ = false;
  bool distrust_ = false;
  size_t held_ = 0;  // the previous frame's bytes at the window's start
  uint64_t blocks_out_ = 0;
};

// Whether a confirmed ADTS frame begins at data[rel] (its header valid and
// the next header where it says, or the input's end there).
bool adtsFrameConfirmed(ByteSource& source, size_t rel);

// ADIF or raw blocks: the unit is a window; the decoder says how many
// bytes a block took.
class BlockReader : public Reader {
 public:
  BlockReader(ByteSource& source, Container container, const Tags& tags);
  void consume(size_t n) override { src_.skip(n); }

 protected:
  ReadStatus readUnit(AccessUnit& unit) override;

 private:
  ByteSource& src_;
};

}  // namespace vexadec
