#include "reader.h"

namespace vexadec {

const char* containerName(Container c) {
  switch (c) {
    case Container::Adts:
      return "ADTS";
    case Container::Adif:
      return "ADIF";
    case Container::Raw:
      return "raw data blocks";
    case Container::Mp4:
      return "MP4";
    case Container::Ts:
      return "MPEG-2 transport stream";
    case Container::Loas:
      return "LOAS/LATM";
  }
  return "unknown";
}

ReadStatus Reader::next(AccessUnit& unit) {
  if (!ahead_.empty()) {
    out_ = std::move(ahead_.front());
    ahead_.pop_front();
    unit = out_.unit;
    unit.data = out_.bytes.data();
    unit_config_ = out_.config;
    return ReadStatus::Unit;
  }
  const ReadStatus s = readUnit(unit);
  unit_config_ = current_;
  return s;
}

ReadStatus Reader::peek(size_t index, AccessUnit& unit) {
  while (ahead_.size() <= index) {
    AccessUnit u;
    const ReadStatus s = readUnit(u);
    if (s != ReadStatus::Unit) return s;
    Held h;
    h.bytes.assign(u.data, u.data + u.size);
    h.unit = u;
    h.config = current_;
    ahead_.push_back(std::move(h));
  }
  unit = ahead_[index].unit;
  unit.data = ahead_[index].bytes.data();
  return ReadStatus::Unit;
}

}  // namespace vexadec
