#include "ts_reader.h"

#include <algorithm>
#include <cstring>

#include "../messages.h"
#include "../options.h"
#include "adts_reader.h"
#include "byte_source.h"
#include "latm_reader.h"

namespace vexadec {

namespace {

constexpr size_t kPacket = 188;
// PAT and PMT sections are at most 1024 bytes (ISO/IEC 13818-1, 2.4.4).
constexpr size_t kSectionMax = 1024 + 3;
// How far into the stream the program tables are looked for.
constexpr uint64_t kTableSearch = 8u << 20;

struct EsEntry {
  int type = 0;
  int pid = 0;
};

std::string hex(int v, int digits) {
  static const char* h = "0123456789ABCDEF";
  std::string s = "0x";
  for (int i = digits - 1; i >= 0; --i) s += h[(v >> (4 * i)) & 15];
  return s;
}

std::string streamTypeName(int type) {
  switch (type) {
    case 0x01:
      return "MPEG-1 video";
    case 0x02:
      return "MPEG-2 video";
    case 0x03:
      return "MPEG-1 audio";
    case 0x04:
      return "MPEG-2 audio";
    case 0x06:
      return "private data";
    case 0x0F:
      return "AAC in ADTS";
    case 0x11:
      return "AAC in LATM";
    case 0x1B:
      return "H.264 video";
    case 0x24:
      return "HEVC video";
    case 0x81:
      return "AC-3 audio";
    case 0x87:
      return "E-AC-3 audio";
    default:
      return "stream type " + hex(type, 2);
  }
}

// A marker in the elementary stream: where a PES packet's data begins,
// with its presentation time, and whether packets were lost before it.
struct Marker {
  uint64_t es_offset = 0;
  int64_t pts = -1;
  bool after_gap = false;
};

// The payload of one PID's PES packets as a byte stream.
class TsEsSource : public ByteSource {
 public:
  TsEsSource(ByteSource& ts) : ts_(ts) {}

  // Reads packets until the PAT and PMT are known; false with `error` set
  // when the stream has none or no AAC stream.
  bool findProgram(const Options& o, std::string& error, std::string& detail) {
    while (pmt_pid_ < 0 || streams_.empty()) {
      if (ts_.position() > kTableSearch || !readPacket(true)) {
        error = pmt_pid_ < 0 ? "the transport stream has no program association table"
                             : "the transport stream has no program map table";
        return false;
      }
    }
    const EsEntry* chosen = nullptr;
    if (o.track > 0) {
      if (size_t(o.track) > streams_.size()) {
        error =
            message(Msg::NoSuchTrack, {std::to_string(o.track), std::to_string(streams_.size())});
        return false;
      }
      chosen = &streams_[size_t(o.track) - 1];
    } else {
      for (const EsEntry& e : streams_)
        if (e.type == 0x0F || e.type == 0x11) {
          chosen = &e;
          break;
        }
      if (!chosen) {
        std::string list;
        for (const EsEntry& e : streams_)
          list += (list.empty() ? "" : ", ") + streamTypeName(e.type);
        error = message(Msg::TsNoAacStream, {list});
        return false;
      }
    }
    const size_t index = size_t(chosen - streams_.data()) + 1;
    if (chosen->type != 0x0F && chosen->type != 0x11) {
      error = message(Msg::TsStreamNotAac,
                      {std::to_string(index), hex(chosen->pid, 4), streamTypeName(chosen->type)});
      return false;
    }
    pid_ = chosen->pid;
    type_ = chosen->type;
    detail = "program " + std::to_string(program_) + ", stream " + std::to_string(index) +
             ", PID " + hex(pid_, 4) + ", " + streamTypeName(type_);
    return true;
  }

  int type() const { return type_; }
  std::deque<Marker>& markers() { return markers_; }
  std::function<void(const std::string&)> report;
  uint64_t gaps = 0;

 protected:
  size_t pull(uint8_t* out, size_t max, std::string& error) override {
    while (pending_.empty()) {
      if (!readPacket(false)) {
        if (ts_.failed()) error = ts_.error();
        return 0;
      }
    }
    const size_t n = std::min(max, pending_.size());
    std::memcpy(out, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    produced_ += n;
    return n;
  }

 private:
  // One packet; false at the end of the input.
  bool readPacket(bool tables_only) {
    if (!sync()) return false;
    const uint8_t* p = ts_.data();
    uint8_t packet[kPacket];
    std::memcpy(packet, p, kPacket);
    ts_.skip(kPacket);
    ++packets_;
    p = packet;
    const bool tei = p[1] & 0x80;
    const bool start = p[1] & 0x40;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const int afc = (p[3] >> 4) & 3;
    const int cc = p[3] & 15;
    size_t pos = 4;
    bool discontinuity = false;
    if (afc & 2) {
      const size_t len = p[4];
      if (len > 183) return true;  // malformed: skip the packet
      if (len > 0) discontinuity = p[5] & 0x80;
      pos += 1 + len;
    }
    if (!(afc & 1) || pos >= kPacket) return true;
    if (tei && pid == pid_) {
      lost("transport stream packet " + std::to_string(packets_ - 1) + " (PID " + hex(pid, 4) +
           ") is marked as damaged");
      return true;
    }
    if (pid == 0) return section(p + pos, kPacket - pos, start, pat_, true), true;
    if (pid == pmt_pid_) return section(p + pos, kPacket - pos, start, pmt_, false), true;
    if (tables_only || pid != pid_) return true;

    // Continuity of the audio PID: a repeated packet is dropped, a jump
    // loses the PES packet under way.
    if (last_cc_ >= 0 && !discontinuity) {
      if (cc == last_cc_) return true;
      if (cc != ((last_cc_ + 1) & 15)) {
        const int missing = (cc - last_cc_ - 1) & 15;
        lost(message(Msg::TsContinuityGap,
                     {std::to_string(packets_ - 1), hex(pid, 4), std::to_string(missing)}));
      }
    }
    last_cc_ = cc;
    if (start) {
      in_pes_ = pes(p + pos, kPacket - pos);
      if (!in_pes_)
        lost(message(Msg::TsPesUnreadable, {std::to_string(packets_ - 1), hex(pid, 4)}));
      return true;
    }
    if (in_pes_) pending_.insert(pending_.end(), p + pos, p + kPacket);
    return true;
  }

  void lost(const std::string& what) {
    ++gaps;
    in_pes_ = false;
    gap_ = true;
    if (report) report(what);
  }

  // The PES header at the start of a packet's payload; appends the data.
  bool pes(const uint8_t* p, size_t n) {
    if (n < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1) return false;
    const size_t header = 9 + size_t(p[8]);
    if (header > n) return false;
    Marker m;
    m.es_offset = produced_ + pending_.size();
    m.after_gap = gap_;
    gap_ = false;
    if ((p[7] & 0x80) && p[8] >= 5) {
      const uint8_t* t = p + 9;
      m.pts = (int64_t(t[0] & 0x0E) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xFE) << 14) |
              (int64_t(t[3]) << 7) | (t[4] >> 1);
    }
    if (markers_.size() < 4096) markers_.push_back(m);
    pending_.insert(pending_.end(), p + header, p + n);
    return true;
  }

  // PSI sections (PAT or PMT), possibly over several packets.
  void section(const uint8_t* p, size_t n, bool start, std::vector<uint8_t>& buf, bool pat) {
    if (start) {
      const size_t pointer = p[0];
      if (pointer + 1 > n) return;
      buf.assign(p + 1 + pointer, p + n);
    } else if (!buf.empty() && buf.size() < kSectionMax) {
      buf.insert(buf.end(), p, p + n);
    }
    if (buf.size() < 3) return;
    const size_t length = ((size_t(buf[1]) & 0x0F) << 8) | buf[2];
    if (buf.size() < 3 + length || length < 9) return;
    const uint8_t* s = buf.data();
    const size_t end = 3 + length - 4;  // the CRC_32 at the end
    if (pat && s[0] == 0x00 && pmt_pid_ < 0) {
      for (size_t i = 8; i + 4 <= end; i += 4) {
        const int program = (s[i] << 8) | s[i + 1];
        if (program == 0) continue;  // the network information table
        program_ = program;
        pmt_pid_ = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
        break;
      }
    } else if (!pat && s[0] == 0x02 && streams_.empty() && length >= 13) {
      const size_t info = ((size_t(s[10]) & 0x0F) << 8) | s[11];
      for (size_t i = 12 + info; i + 5 <= end;) {
        EsEntry e;
        e.type = s[i];
        e.pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
        streams_.push_back(e);
        i += 5 + (((size_t(s[i + 3]) & 0x0F) << 8) | s[i + 4]);
      }
    }
    buf.clear();
  }

  // Finds the next packet start: 0x47 here, and again a packet later.
  bool sync() {
    for (size_t skipped = 0;; ++skipped) {
      const size_t avail = ts_.ensure(kPacket + 1);
      if (avail < kPacket) {
        if (avail > 0 && report && !ended_) report("the transport stream ends inside a packet");
        ended_ = true;
        ts_.skip(avail);
        return false;
      }
      const uint8_t* p = ts_.data();
      if (p[0] == 0x47 && (avail == kPacket || p[kPacket] == 0x47)) {
        if (skipped > 0)
          lost("transport stream: " + std::to_string(skipped) +
               " bytes that are no packet skipped");
        return true;
      }
      ts_.skip(1);
    }
  }

  ByteSource& ts_;
  std::vector<uint8_t> pending_, pat_, pmt_;
  std::vector<EsEntry> streams_;
  std::deque<Marker> markers_;
  int program_ = 0, pmt_pid_ = -1, pid_ = -1, type_ = 0, last_cc_ = -1;
  bool in_pes_ = false, gap_ = false, ended_ = false;
  uint64_t produced_ = 0, packets_ = 0;
};

// The audio stream of a transport stream: an ADTS or LATM reader over the
// reassembled PES data, the lost time refilled from the time stamps.
class TsReader : public Reader {
 public:
  TsReader(std::unique_ptr<TsEsSource> es, std::unique_ptr<Reader> inner, const std::string& detail)
      : es_(std::move(es)), inner_(std::move(inner)) {
    config_ = inner_->config();
    config_.container = Container::Ts;
    config_.detail = detail;
    current_ = config_;
    es_->report = [this](const std::string& m) { damaged(m); };
    inner_->report = [this](const std::string& m) { damaged(m); };
  }

 protected:
  ReadStatus readUnit(AccessUnit& u) override {
    const ReadStatus s = inner_->next(u);
    if (s == ReadStatus::Failed) return fail(inner_->error());
    if (s != ReadStatus::Unit) return s;
    if (u.format_change) {
      const Container keep = current_.container;
      const std::string detail = current_.detail;
      current_ = inner_->unitConfig();
      current_.container = keep;
      current_.detail = detail;
    }
    // The time stamps of the PES packets that began up to this unit.
    const uint32_t per_unit = config_.form == UnitForm::AdtsFrames ? uint32_t(u.blocks) : 1u;
    auto& markers = es_->markers();
    while (!markers.empty() && markers.front().es_offset <= u.offset) {
      const Marker m = markers.front();
      markers.pop_front();
      if (m.pts < 0) continue;
      if (first_pts_ < 0) {
        first_pts_ = m.pts;
        continue;
      }
      if (!m.after_gap || m.es_offset != u.offset || current_.sample_rate <= 0) continue;
      // 33-bit time stamps at 90 kHz, with wrap-around.
      const int64_t elapsed = (m.pts - first_pts_) & ((int64_t(1) << 33) - 1);
      const uint64_t expected = uint64_t((elapsed * current_.sample_rate / 90000 + 512) / 1024);
      if (expected > units_ && expected - units_ < (uint64_t(1) << 20)) {
        u.lost_before = uint32_t(expected - units_);
        units_ = expected;
      }
    }
    units_ += per_unit;
    return s;
  }
  void onDistrust() override { inner_->distrustLast(); }

 private:
  std::unique_ptr<TsEsSource> es_;
  std::unique_ptr<Reader> inner_;
  int64_t first_pts_ = -1;
  uint64_t units_ = 0;
};

}  // namespace

std::unique_ptr<Reader> openTs(ByteSource& source, const Options& o, const Tags& tags,
                               std::string& error, std::vector<std::string>& warnings) {
  auto es = std::make_unique<TsEsSource>(source);
  std::string detail;
  if (!es->findProgram(o, error, detail)) return nullptr;
  std::unique_ptr<Reader> inner;
  if (es->type() == 0x0F) {
    // The first confirmed ADTS frame of the elementary stream.
    size_t at = 0;
    while (true) {
      if (es->ensure(at + 7) < at + 7) {
        error = "the transport stream's AAC stream holds no ADTS frame";
        return nullptr;
      }
      if (es->data()[at] == 0xFF && adtsFrameConfirmed(*es, at)) break;
      ++at;
      if (at > 65536) {
        es->skip(at);
        at = 0;
      }
    }
    es->skip(at);
    inner = std::make_unique<AdtsReader>(*es, Container::Adts, tags, 0);
  } else {
    inner = openLatm(*es, tags, error, warnings);
    if (!inner) return nullptr;
  }
  return std::make_unique<TsReader>(std::move(es), std::move(inner), detail);
}

}  // namespace vexadec
