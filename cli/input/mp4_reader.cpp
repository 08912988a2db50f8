#include "mp4_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "../messages.h"
#include "../options.h"
#include "audio_config.h"
#include "bits.h"
#include "byte_source.h"
#include "vexa/vexa.h"

namespace vexadec {

namespace {

constexpr int kMaxDepth = 12;

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

constexpr uint32_t fourcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

std::string typeName(uint32_t t) {
  std::string s;
  for (int i = 3; i >= 0; --i) {
    const char c = char((t >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// A box: [begin, end) of its payload within the file.
struct Box {
  uint32_t type = 0;
  uint64_t start = 0;  // of its header
  uint64_t begin = 0;  // of its payload
  uint64_t end = 0;
};

// Iterates the boxes in [pos, end). A box that claims more than its parent
// holds is an error, except at the top level, where a file cut short ends
// its last box early.
class Boxes {
 public:
  Boxes(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end, bool top)
      : d_(data), pos_(begin), end_(end), top_(top) {}
  // False at the end or on an error (then `error` is set).
  bool next(Box& b, std::string& error) {
    if (pos_ >= end_ || end_ - pos_ < 8) {
      if (pos_ < end_ && !top_)
        error = "a box at byte offset " + std::to_string(pos_) + " is cut short";
      return false;
    }
    const uint8_t* p = d_.data() + pos_;
    uint64_t size = be32(p);
    b.type = be32(p + 4);
    b.start = pos_;
    uint64_t header = 8;
    if (size == 1) {
      if (end_ - pos_ < 16) {
        error = "a box at byte offset " + std::to_string(pos_) + " is cut short";
        return false;
      }
      size = be64(p + 8);
      header = 16;
    } else if (size == 0) {
      size = end_ - pos_;
    }
    if (size < header) {
      error = "the '" + typeName(b.type) + "' box at byte offset " + std::to_string(pos_) +
              " has an impossible size (" + std::to_string(size) + ")";
      return false;
    }
    if (size > end_ - pos_) {
      if (!top_) {
        error = "the '" + typeName(b.type) + "' box at byte offset " + std::to_string(pos_) +
                " is larger than the box around it";
        return false;
      }
      size = end_ - pos_;
      cut_ = true;
    }
    b.begin = pos_ + header;
    b.end = pos_ + size;
    pos_ = b.end;
    return true;
  }
  bool cut() const { return cut_; }

 private:
  const std::vector<uint8_t>& d_;
  uint64_t pos_, end_;
  bool top_;
  bool cut_ = false;
};

// A contiguous run of samples: from a chunk, or from a track fragment run.
struct Run {
  uint64_t offset = 0;  // of the first sample
  uint64_t count = 0;
  uint32_t fixed_size = 0;  // 0: sizes from the table
  uint64_t table = 0;       // file offset of the first size entry
  uint32_t stride = 0;      // bytes between size entries
};

struct Track {
  int index = 0;
  uint32_t id = 0;
  uint32_t handler = 0;
  uint32_t timescale = 0;
  uint64_t media_duration = 0;
  uint32_t entry = 0;  // sample entry type
  int oti = -1;        // objectTypeIndication of the esds
  std::vector<uint8_t> asc;
  // Sample tables.
  uint64_t stsz_count = 0;
  uint32_t stsz_fixed = 0;
  uint64_t stsz_table = 0;
  uint32_t stsz_field_bits = 32;  // stz2: 4, 8 or 16
  uint64_t stsc = 0, stsc_count = 0;
  uint64_t stco = 0, stco_count = 0;
  bool co64 = false;
  // Edit list: the first edit that plays media.
  bool has_edit = false;
  int64_t edit_media_time = 0;
  uint64_t edit_duration = 0;  // in the movie's timescale
  // Fragment defaults (trex).
  uint32_t trex_size = 0;
};

std::string codecName(const Track& t) {
  switch (t.entry) {
    case fourcc("alac"):
      return "ALAC";
    case fourcc("ac-3"):
      return "AC-3";
    case fourcc("ec-3"):
      return "E-AC-3";
    case fourcc("Opus"):
      return "Opus";
    case fourcc("fLaC"):
      return "FLAC";
    case fourcc("samr"):
      return "AMR-NB";
    case fourcc("sawb"):
      return "AMR-WB";
    case fourcc(".mp3"):
      return "MP3";
    case fourcc("lpcm"):
    case fourcc("sowt"):
    case fourcc("twos"):
    case fourcc("ipcm"):
      return "PCM";
    default:
      break;
  }
  if (t.entry == fourcc("mp4a")) {
    switch (t.oti) {
      case 0x69:
      case 0x6B:
        return "MP3";
      case 0xA5:
        return "AC-3";
      case 0xA6:
        return "E-AC-3";
      case 0xDD:
        return "Vorbis";
      case -1:
        return "mp4a without a decoder configuration";
      default:
        return "mp4a with object type indication 0x" + [](int v) {
          const char* h = "0123456789ABCDEF";
          return std::string{h[(v >> 4) & 15], h[v & 15]};
        }(t.oti);
    }
  }
  return "'" + typeName(t.entry) + "'";
}

bool isAac(const Track& t) {
  return t.entry == fourcc("mp4a") && (t.oti == 0x40 || (t.oti >= 0x66 && t.oti <= 0x68));
}

// The file as the parser sees it: every top-level box but the media data
// (whose samples are read where they lie), or the whole file when it came
// from a pipe. `spans` maps the image's boxes to their file offsets.
struct Image {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint64_t, uint64_t>> spans;  // image offset, file offset
  uint64_t file_size = 0;
  bool cut = false;  // the file ends inside a top-level box
};

class Mp4Parser {
 public:
  explicit Mp4Parser(const Image& image)
      : d_(image.bytes), spans_(image.spans), file_size_(image.file_size), cut_(image.cut) {}

  // The file offset of an offset in the image.
  uint64_t toFile(uint64_t at) const {
    if (spans_.empty()) return at;
    auto it = std::upper_bound(spans_.begin(), spans_.end(), std::make_pair(at, UINT64_MAX));
    if (it == spans_.begin()) return at;
    --it;
    return it->second + (at - it->first);
  }

  bool parse(std::string& error) {
    Boxes top(d_, 0, d_.size(), true);
    Box b;
    while (top.next(b, error)) {
      if (b.type == fourcc("moov")) {
        if (have_moov_) continue;  // the first one counts
        have_moov_ = true;
        moov_at_ = b.start;
        if (!moov(b, error)) return false;
      } else if (b.type == fourcc("mdat")) {
        if (first_mdat_ == UINT64_MAX) first_mdat_ = b.start;
      } else if (b.type == fourcc("moof")) {
        moofs_.push_back(b);
      } else if (b.type == fourcc("ftyp") && b.end - b.begin >= 4) {
        brand_ = typeName(be32(d_.data() + b.begin));
      }
    }
    if (!error.empty()) return false;
    cut_ = cut_ || top.cut();
    if (!have_moov_) {
      error = message(cut_ ? Msg::NoMoovCut : Msg::NoMoov);
      return false;
    }
    return true;
  }

  // Whole payload of a full box (version and flags first) has at least `n` bytes.
  bool need(const Box& b, uint64_t n, std::string& error) const {
    if (b.end - b.begin >= n) return true;
    error = "the '" + typeName(b.type) + "' box at byte offset " + std::to_string(b.start) +
            " is too short";
    return false;
  }

  bool moov(const Box& m, std::string& error) {
    Boxes in(d_, m.begin, m.end, false);
    Box b;
    while (in.next(b, error)) {
      if (b.type == fourcc("mvhd")) {
        if (!need(b, 20, error)) return false;
        const uint8_t* p = d_.data() + b.begin;
        movie_timescale_ = p[0] == 1 ? (need(b, 24, error) ? be32(p + 20) : 0) : be32(p + 12);
        if (!error.empty()) return false;
      } else if (b.type == fourcc("trak")) {
        Track t;
        t.index = int(tracks_.size()) + 1;
        if (!trak(b, t, error, 0)) return false;
        tracks_.push_back(t);
      } else if (b.type == fourcc("mvex")) {
        Boxes mv(d_, b.begin, b.end, false);
        Box x;
        while (mv.next(x, error)) {
          if (x.type != fourcc("trex")) continue;
          if (!need(x, 24, error)) return false;
          trex_.push_back({be32(d_.data() + x.begin + 4), be32(d_.data() + x.begin + 16)});
        }
        if (!error.empty()) return false;
        fragmented_ = true;
      } else if (b.type == fourcc("udta")) {
        if (!metadata(b, error, 0)) return false;
      }
    }
    return error.empty();
  }

  // udta/meta/ilst: iTunes-style metadata.
  bool metadata(const Box& box, std::string& error, int depth) {
    if (depth > kMaxDepth) return true;
    uint64_t begin = box.begin;
    // 'meta' is a full box in MP4 and a plain one in QuickTime files.
    if (box.type == fourcc("meta") && box.end - begin >= 12 &&
        be32(d_.data() + begin + 4) != fourcc("hdlr"))
      begin += 4;
    Boxes in(d_, begin, box.end, false);
    Box b;
    while (in.next(b, error)) {
      if (b.type == fourcc("meta") || b.type == fourcc("ilst")) {
        if (!metadata(b, error, depth + 1)) return false;
      } else if (box.type == fourcc("ilst")) {
        item(b);
      }
    }
    // Damaged metadata is no reason to refuse the audio.
    error.clear();
    return true;
  }

  void item(const Box& it) {
    std::string mean_name, text;
    Boxes in(d_, it.begin, it.end, false);
    Box b;
    std::string ignored;
    while (in.next(b, ignored)) {
      const uint8_t* p = d_.data() + b.begin;
      const uint64_t n = b.end - b.begin;
      if (b.type == fourcc("name") && n >= 4)
        mean_name.assign(reinterpret_cast<const char*>(p + 4), size_t(n - 4));
      if (b.type == fourcc("data") && n >= 8)
        text.assign(reinterpret_cast<const char*>(p + 8), size_t(n - 8));
    }
    if (it.type == fourcc("\xA9nam")) tags_.title = text;
    if (it.type == fourcc("\xA9"
                          "ART"))
      tags_.artist = text;
    if (it.type == fourcc("\xA9"
                          "alb"))
      tags_.album = text;
    if (it.type == fourcc("----") && mean_name == "iTunSMPB") smpb_ = text;
    if (!text.empty()) tags_.addKind("iTunes metadata");
  }

  bool trak(const Box& box, Track& t, std::string& error, int depth) {
    if (depth > kMaxDepth) return true;
    Boxes in(d_, box.begin, box.end, false);
    Box b;
    while (in.next(b, error)) {
      const uint8_t* p = d_.data() + b.begin;
      switch (b.type) {
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"):
        case fourcc("edts"):
          if (!trak(b, t, error, depth + 1)) return false;
          break;
        case fourcc("tkhd"):
          if (!need(b, 24, error)) return false;
          t.id = be32(p + (p[0] == 1 ? 20 : 12));
          break;
        case fourcc("mdhd"):
          if (!need(b, p[0] == 1 ? 32 : 20, error)) return false;
          t.timescale = be32(p + (p[0] == 1 ? 20 : 12));
          t.media_duration = p[0] == 1 ? be64(p + 24) : be32(p + 16);
          break;
        case fourcc("hdlr"):
          // The media's handler; QuickTime's minf holds a data handler too.
          if (box.type != fourcc("mdia")) break;
          if (!need(b, 12, error)) return false;
          t.handler = be32(p + 8);
          break;
        case fourcc("elst"):
          if (!edits(b, t, error)) return false;
          break;
        case fourcc("stsd"):
          if (!need(b, 8, error)) return false;
          if (!sampleEntry(b, t, error)) return false;
          break;
        case fourcc("stsz"):
          if (!need(b, 12, error)) return false;
          t.stsz_fixed = be32(p + 4);
          t.stsz_count = be32(p + 8);
          t.stsz_table = b.begin + 12;
          t.stsz_field_bits = 32;
          if (t.stsz_fixed == 0 && t.stsz_count > (b.end - b.begin - 12) / 4)
            return tableError(b, error);
          break;
        case fourcc("stz2"): {
          if (!need(b, 12, error)) return false;
          t.stsz_field_bits = p[7];
          t.stsz_fixed = 0;
          t.stsz_count = be32(p + 8);
          t.stsz_table = b.begin + 12;
          if (t.stsz_field_bits != 4 && t.stsz_field_bits != 8 && t.stsz_field_bits != 16) {
            error =
                "the 'stz2' box has a field size of " + std::to_string(t.stsz_field_bits) + " bits";
            return false;
          }
          if (t.stsz_count > (b.end - b.begin - 12) * 8 / t.stsz_field_bits)
            return tableError(b, error);
          break;
        }
        case fourcc("stsc"):
          if (!need(b, 8, error)) return false;
          t.stsc_count = be32(p + 4);
          t.stsc = b.begin + 8;
          if (t.stsc_count > (b.end - b.begin - 8) / 12) return tableError(b, error);
          break;
        case fourcc("stco"):
        case fourcc("co64"):
          if (!need(b, 8, error)) return false;
          t.co64 = b.type == fourcc("co64");
          t.stco_count = be32(p + 4);
          t.stco = b.begin + 8;
          if (t.stco_count > (b.end - b.begin - 8) / (t.co64 ? 8 : 4)) return tableError(b, error);
          break;
        default:
          break;
      }
    }
    return error.empty();
  }

  bool tableError(const Box& b, std::string& error) const {
    error = "the '" + typeName(b.type) + "' box at byte offset " + std::to_string(b.start) +
            " lists more entries than it holds";
    return false;
  }

  bool edits(const Box& b, Track& t, std::string& error) {
    if (!need(b, 8, error)) return false;
    const uint8_t* p = d_.data() + b.begin;
    const bool v1 = p[0] == 1;
    const uint64_t count = be32(p + 4), entry = v1 ? 20 : 12;
    if (count > (b.end - b.begin - 8) / entry) return tableError(b, error);
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* e = p + 8 + i * entry;
      const uint64_t duration = v1 ? be64(e) : be32(e);
      const int64_t media_time = v1 ? int64_t(be64(e + 8)) : int64_t(int32_t(be32(e + 4)));
      if (media_time < 0) continue;  // an empty edit
      t.has_edit = true;
      t.edit_media_time = media_time;
      t.edit_duration = duration;
      break;
    }
    return true;
  }

  bool sampleEntry(const Box& stsd, Track& t, std::string& error) {
    Boxes in(d_, stsd.begin + 8, stsd.end, false);
    Box e;
    if (!in.next(e, error)) return error.empty();
    t.entry = e.type;
    if (e.type != fourcc("mp4a")) return true;
    // AudioSampleEntry: 28 bytes; QuickTime sound description version 1
    // adds 16, version 2 adds 36.
    if (e.end - e.begin < 28) return true;
    const uint32_t version = be16(d_.data() + e.begin + 8);
    const uint64_t skip = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    if (e.end - e.begin < skip) return true;
    return findEsds(e.begin + skip, e.end, t, error, 0);
  }

  bool findEsds(uint64_t begin, uint64_t end, Track& t, std::string& error, int depth) {
    if (depth > 2) return true;
    Boxes in(d_, begin, end, false);
    Box b;
    while (in.next(b, error)) {
      if (b.type == fourcc("esds")) return esds(b, t);
      if (b.type == fourcc("wave") && !findEsds(b.begin, b.end, t, error, depth + 1)) return false;
    }
    error.clear();  // trailing bytes in a sample entry are common
    return true;
  }

  // ES_Descriptor (ISO/IEC 14496-1, 7.2.6.5) with its DecoderConfigDescriptor
  // and DecoderSpecificInfo.
  bool esds(const Box& b, Track& t) {
    uint64_t pos = b.begin + 4;
    const uint64_t end = b.end;
    auto descriptor = [&](int& tag, uint64_t& size) {
      if (pos >= end) return false;
      tag = d_[size_t(pos++)];
      size = 0;
      for (int i = 0; i < 4; ++i) {
        if (pos >= end) return false;
        const uint8_t c = d_[size_t(pos++)];
        size = (size << 7) | (c & 0x7F);
        if (!(c & 0x80)) break;
      }
      return size <= end - pos;
    };
    int tag = 0;
    uint64_t size = 0;
    if (!descriptor(tag, size) || tag != 0x03 || size < 3) return true;
    const uint64_t es_end = pos + size;
    const uint8_t flags = d_[size_t(pos + 2)];
    pos += 3;
    if (flags & 0x80) pos += 2;                                       // dependsOn_ES_ID
    if (flags & 0x40) pos += pos < es_end ? 1 + d_[size_t(pos)] : 0;  // URL
    if (flags & 0x20) pos += 2;                                       // OCR_ES_Id
    while (pos < es_end) {
      if (!descriptor(tag, size)) return true;
      if (tag == 0x04 && size >= 13) {
        t.oti = d_[size_t(pos)];
        const uint64_t dc_end = pos + size;
        pos += 13;
        while (pos < dc_end) {
          if (!descriptor(tag, size)) return true;
          if (tag == 0x05) {
            t.asc.assign(d_.begin() + std::ptrdiff_t(pos), d_.begin() + std::ptrdiff_t(pos + size));
            return true;
          }
          pos += size;
        }
        return true;
      }
      pos += size;
    }
    return true;
  }

  // The fragments' runs of track `t`, in file order.
  bool fragments(const Track& t, std::vector<Run>& runs, std::string& error) {
    uint32_t trex_size = 0;
    for (const auto& x : trex_)
      if (x.first == t.id) trex_size = x.second;
    for (const Box& moof : moofs_) {
      Boxes in(d_, moof.begin, moof.end, false);
      Box traf;
      const uint64_t moof_start = toFile(moof.start);
      uint64_t previous_end = moof_start;
      while (in.next(traf, error)) {
        if (traf.type != fourcc("traf")) continue;
        Boxes tb(d_, traf.begin, traf.end, false);
        Box b;
        bool ours = false;
        uint64_t base = previous_end;
        uint32_t default_size = trex_size;
        uint64_t next_data = 0;
        bool first_run = true;
        while (tb.next(b, error)) {
          const uint8_t* p = d_.data() + b.begin;
          if (b.type == fourcc("tfhd")) {
            if (!need(b, 8, error)) return false;
            const uint32_t flags = be32(p) & 0xFFFFFF;
            ours = be32(p + 4) == t.id;
            uint64_t q = 8;
            auto field = [&](int bytes, uint64_t& v) {
              if (b.end - b.begin < q + uint64_t(bytes)) return false;
              v = bytes == 8 ? be64(p + q) : be32(p + q);
              q += uint64_t(bytes);
              return true;
            };
            uint64_t v = 0;
            base = (flags & 0x20000) ? moof_start : previous_end;
            if (flags & 0x1) {
              if (!field(8, v)) return need(b, q + 8, error);
              base = v;
            }
            if ((flags & 0x2) && !field(4, v)) return need(b, q + 4, error);
            if ((flags & 0x8) && !field(4, v)) return need(b, q + 4, error);
            if (flags & 0x10) {
              if (!field(4, v)) return need(b, q + 4, error);
              default_size = uint32_t(v);
            }
          } else if (b.type == fourcc("trun") && ours) {
            if (!need(b, 8, error)) return false;
            const uint32_t flags = be32(p) & 0xFFFFFF;
            Run r;
            r.count = be32(p + 4);
            uint64_t q = 8;
            int64_t data_offset = 0;
            if (flags & 0x1) {
              if (!need(b, q + 4, error)) return false;
              data_offset = int32_t(be32(p + q));
              q += 4;
            }
            if (flags & 0x4) q += 4;
            const uint32_t stride = 4 * ((flags & 0x100 ? 1 : 0) + (flags & 0x200 ? 1 : 0) +
                                         (flags & 0x400 ? 1 : 0) + (flags & 0x800 ? 1 : 0));
            if (stride > 0 && r.count > (b.end - b.begin >= q ? (b.end - b.begin - q) / stride : 0))
              return tableError(b, error);
            uint64_t start = 0;
            if (flags & 0x1) {
              if (data_offset < 0 && uint64_t(-data_offset) > base) return outside(error);
              start =
                  data_offset < 0 ? base - uint64_t(-data_offset) : base + uint64_t(data_offset);
            } else {
              start = first_run ? base : next_data;
            }
            r.offset = start;
            if (flags & 0x200) {
              r.table = b.begin + q + (flags & 0x100 ? 4 : 0);
              r.stride = stride;
            } else {
              r.fixed_size = default_size;
              if (r.count > 0 && default_size == 0) {
                error = "a track fragment run has samples of size 0";
                return false;
              }
            }
            // Where the next run without a data offset begins.
            next_data = start;
            for (uint64_t i = 0; i < r.count && next_data <= file_size_; ++i)
              next_data += r.fixed_size ? r.fixed_size : be32(d_.data() + r.table + i * r.stride);
            previous_end = next_data;
            first_run = false;
            total_ += r.count;
            if (total_ > file_size_) return tooMany(error);
            runs.push_back(r);
          }
        }
        if (!error.empty()) return false;
      }
      if (!error.empty()) return false;
    }
    return true;
  }

  bool outside(std::string& error) const {
    error = "a track fragment's data lies outside the file";
    return false;
  }
  bool tooMany(std::string& error) const {
    error = "the sample tables list more samples than the file has bytes";
    return false;
  }

  const std::vector<uint8_t>& d_;
  const std::vector<std::pair<uint64_t, uint64_t>>& spans_;
  uint64_t file_size_;
  std::vector<Track> tracks_;
  std::vector<std::pair<uint32_t, uint32_t>> trex_;  // track ID, default sample size
  std::vector<Box> moofs_;
  uint32_t movie_timescale_ = 0;
  bool have_moov_ = false, fragmented_ = false, cut_ = false;
  uint64_t moov_at_ = 0, first_mdat_ = UINT64_MAX;
  uint64_t total_ = 0;
  Tags tags_;
  std::string smpb_, brand_;
};

// Samples of the sample tables, chunk by chunk, without a list in memory.
class TableCursor {
 public:
  TableCursor(const std::vector<uint8_t>& d, const Track& t) : d_(d), t_(t) {}
  // False at the end; `error` set when the tables contradict each other.
  bool next(uint64_t& offset, uint32_t& size, std::string& error) {
    if (index_ >= t_.stsz_count) return false;
    while (left_in_chunk_ == 0) {
      if (chunk_ >= t_.stco_count) {
        error = "the sample tables list more samples than their chunks hold";
        return false;
      }
      // stsc: the entry whose first_chunk (1-based) covers this chunk.
      while (entry_ + 1 < t_.stsc_count && be32(at(t_.stsc + (entry_ + 1) * 12)) <= chunk_ + 1)
        ++entry_;
      if (t_.stsc_count == 0) {
        error = "the sample-to-chunk table is empty";
        return false;
      }
      left_in_chunk_ = be32(at(t_.stsc + entry_ * 12 + 4));
      pos_ = t_.co64 ? be64(at(t_.stco + chunk_ * 8)) : be32(at(t_.stco + chunk_ * 4));
      ++chunk_;
    }
    --left_in_chunk_;
    size = sampleSize(index_++);
    offset = pos_;
    pos_ += size;
    return true;
  }

 private:
  const uint8_t* at(uint64_t off) const { return d_.data() + off; }
  uint32_t sampleSize(uint64_t i) const {
    if (t_.stsz_fixed) return t_.stsz_fixed;
    switch (t_.stsz_field_bits) {
      case 4: {
        const uint8_t b = d_[size_t(t_.stsz_table + i / 2)];
        return i % 2 ? b & 15u : b >> 4;
      }
      case 8:
        return d_[size_t(t_.stsz_table + i)];
      case 16:
        return be16(at(t_.stsz_table + i * 2));
      default:
        return be32(at(t_.stsz_table + i * 4));
    }
  }

  const std::vector<uint8_t>& d_;
  const Track& t_;
  uint64_t index_ = 0, chunk_ = 0, entry_ = 0, left_in_chunk_ = 0, pos_ = 0;
};

class Mp4Reader : public Reader {
 public:
  // `file`: where the samples are read, at `base` onwards; null when the
  // image is the whole file.
  Mp4Reader(Image image, ByteSource* file, uint64_t base, Track track, std::vector<Run> runs,
            StreamConfig config)
      : image_(std::move(image)),
        file_(file),
        base_(base),
        track_(std::move(track)),
        runs_(std::move(runs)),
        tables_(image_.bytes, track_) {
    config_ = std::move(config);
    current_ = config_;
  }

 protected:
  ReadStatus readUnit(AccessUnit& u) override {
    uint64_t offset = 0;
    uint32_t size = 0;
    std::string error;
    if (!nextSample(offset, size, error)) return error.empty() ? ReadStatus::End : fail(error);
    const uint64_t n = sample_++;
    const uint64_t file_size = image_.file_size;
    if (size == 0)
      return fail("sample " + std::to_string(n) + " of track " + std::to_string(track_.index) +
                  " has size 0");
    if (offset > file_size || size > file_size - offset)
      return fail(message(Msg::SampleOutside, {std::to_string(n), std::to_string(track_.index),
                                               std::to_string(offset), std::to_string(file_size)}));
    if (size > VEXA_MAX_INPUT_SIZE)
      return fail("sample " + std::to_string(n) + " of track " + std::to_string(track_.index) +
                  " is larger (" + std::to_string(size) + " bytes) than any AAC frame");
    u = AccessUnit{};
    u.size = size;
    u.offset = offset;
    if (!file_) {
      u.data = image_.bytes.data() + offset;
      return ReadStatus::Unit;
    }
    sample_bytes_.resize(size);
    if (!file_->readAt(base_ + offset, sample_bytes_.data(), size))
      return fail("cannot read sample " + std::to_string(n) + " of track " +
                  std::to_string(track_.index) + " at byte offset " + std::to_string(offset));
    u.data = sample_bytes_.data();
    return ReadStatus::Unit;
  }

 private:
  bool nextSample(uint64_t& offset, uint32_t& size, std::string& error) {
    if (tables_.next(offset, size, error)) return true;
    if (!error.empty()) return false;
    const std::vector<uint8_t>& d = image_.bytes;
    while (run_ < runs_.size()) {
      const Run& r = runs_[run_];
      if (in_run_ < r.count) {
        if (in_run_ == 0) run_pos_ = r.offset;
        size = r.fixed_size ? r.fixed_size : be32(d.data() + r.table + in_run_ * r.stride);
        offset = run_pos_;
        run_pos_ += size;
        ++in_run_;
        return true;
      }
      ++run_;
      in_run_ = 0;
    }
    return false;
  }

  Image image_;
  ByteSource* file_;
  uint64_t base_;
  Track track_;
  std::vector<Run> runs_;
  TableCursor tables_;
  std::vector<uint8_t> sample_bytes_;
  size_t run_ = 0;
  uint64_t in_run_ = 0, run_pos_ = 0, sample_ = 0;
};

// The top-level boxes of a seekable file, all but the media data read in.
bool readImage(ByteSource& src, uint64_t base, Image& im, std::string& error) {
  const uint64_t size = src.totalSize() > base ? src.totalSize() - base : 0;
  im.file_size = size;
  uint64_t pos = 0;
  while (size - pos >= 8) {
    uint8_t h[16];
    const size_t head = size_t(std::min<uint64_t>(16, size - pos));
    if (!src.readAt(base + pos, h, head)) {
      error = "cannot read the MP4 box at byte offset " + std::to_string(pos);
      return false;
    }
    uint64_t box = be32(h), header = 8;
    const uint32_t type = be32(h + 4);
    if (box == 1 && head == 16) {
      box = be64(h + 8);
      header = 16;
    } else if (box == 0) {
      box = size - pos;
    }
    if (box < header) {
      error = "the '" + typeName(type) + "' box at byte offset " + std::to_string(pos) +
              " has an impossible size (" + std::to_string(box) + ")";
      return false;
    }
    if (box > size - pos) {  // a file cut short ends its last box early
      box = size - pos;
      im.cut = true;
    }
    im.spans.emplace_back(im.bytes.size(), pos);
    const bool media = type == fourcc("mdat") || type == fourcc("free") || type == fourcc("skip") ||
                       type == fourcc("wide");
    if (media) {
      // The box, without its payload.
      const uint8_t empty[8] = {0, 0, 0, 8, h[4], h[5], h[6], h[7]};
      im.bytes.insert(im.bytes.end(), empty, empty + 8);
    } else {
      const size_t old = im.bytes.size();
      im.bytes.resize(old + size_t(box));
      if (!src.readAt(base + pos, im.bytes.data() + old, size_t(box))) {
        error =
            "cannot read the '" + typeName(type) + "' box at byte offset " + std::to_string(pos);
        return false;
      }
    }
    pos += box;
  }
  return true;
}

// iTunSMPB: " 00000000 DELAY PADDING LENGTH ..." in hexadecimal.
bool parseSmpb(const std::string& text, uint64_t& delay, uint64_t& padding, uint64_t& length) {
  uint64_t v[4] = {0, 0, 0, 0};
  size_t i = 0, field = 0;
  while (field < 4) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t digits = 0;
    uint64_t x = 0;
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) && digits < 16) {
      const char c = text[i++];
      x = x * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++digits;
    }
    if (digits == 0) return false;
    v[field++] = x;
  }
  delay = v[1];
  padding = v[2];
  length = v[3];
  return true;
}

}  // namespace

std::unique_ptr<Reader> openMp4(ByteSource& src, const Options& o, const Tags& outer_tags,
                                std::string& error, std::vector<std::string>& warnings) {
  // A file is read box by box, its media data left where it is; from a
  // pipe, whose index may follow the media data, it is read whole.
  Image image;
  const uint64_t base = src.position();
  const bool seekable = src.seekable() && src.totalSize() >= base;
  if (seekable) {
    if (!readImage(src, base, image, error)) return nullptr;
  } else {
    src.ensure(SIZE_MAX);
    if (src.failed()) {
      error = src.error();
      return nullptr;
    }
    image.bytes.assign(src.data(), src.data() + src.available());
    image.file_size = image.bytes.size();
    src.skip(src.available());
  }
  const bool pipe = !seekable;

  Mp4Parser p(image);
  if (!p.parse(error)) return nullptr;
  if (pipe && p.first_mdat_ < p.moov_at_) warnings.push_back(message(Msg::MoovAfterMediaFromPipe));

  // The track: --track N, else the first audio track that is AAC.
  const Track* chosen = nullptr;
  if (o.track > 0) {
    if (size_t(o.track) > p.tracks_.size()) {
      error =
          message(Msg::NoSuchTrack, {std::to_string(o.track), std::to_string(p.tracks_.size())});
      return nullptr;
    }
    chosen = &p.tracks_[size_t(o.track) - 1];
    if (chosen->handler != fourcc("soun")) {
      error = message(Msg::NotAudioTrack, {std::to_string(o.track), typeName(chosen->handler)});
      return nullptr;
    }
  } else {
    for (const Track& t : p.tracks_)
      if (t.handler == fourcc("soun") && isAac(t)) {
        chosen = &t;
        break;
      }
    if (!chosen)
      for (const Track& t : p.tracks_)
        if (t.handler == fourcc("soun")) {
          chosen = &t;
          break;
        }
    if (!chosen) {
      error = message(Msg::NoAudioTrack);
      return nullptr;
    }
  }
  const Track& t = *chosen;
  if (!isAac(t)) {
    error = message(Msg::TrackNotAac, {std::to_string(t.index), codecName(t)});
    return nullptr;
  }

  StreamConfig c;
  c.container = Container::Mp4;
  c.form = UnitForm::RawBlocks;
  if (t.asc.empty()) {
    if (t.oti == 0x40) {
      error = "track " + std::to_string(t.index) + " has no AudioSpecificConfig";
      return nullptr;
    }
    error = "track " + std::to_string(t.index) + " (MPEG-2 AAC) has no decoder configuration";
    return nullptr;
  }
  Bits bits(t.asc.data(), t.asc.size());
  if (!parseAudioSpecificConfig(bits, true, c, error)) {
    error = "track " + std::to_string(t.index) + ": " + error;
    return nullptr;
  }
  if (t.oti >= 0x66 && t.oti <= 0x68) c.object_type = t.oti - 0x65;  // MPEG-2 AAC profiles

  std::vector<Run> runs;
  if (t.stsz_count > image.file_size) {
    error = "the sample tables list more samples than the file has bytes";
    return nullptr;
  }
  if (t.stsz_count > 0 && t.stsz_fixed == 0 && t.stsz_table == 0) {
    error = "the sample size table is missing";
    return nullptr;
  }
  p.total_ = t.stsz_count;
  if (!p.fragments(t, runs, error)) return nullptr;
  c.unit_count = p.total_;

  c.detail = "track " + std::to_string(t.index) + " of " + std::to_string(p.tracks_.size());
  if (!p.brand_.empty()) c.detail = "brand " + p.brand_ + ", " + c.detail;
  if (!runs.empty()) c.detail += ", fragmented";

  // Gapless: the edit list, else iTunSMPB.
  const uint64_t total_samples = c.unit_count * 1024;
  uint64_t d = 0, pad = 0, length = 0;
  if (t.has_edit && t.timescale > 0 &&
      (t.edit_media_time > 0 || !parseSmpb(p.smpb_, d, pad, length))) {
    c.gapless = true;
    c.gapless_source = "edit list";
    c.delay = uint64_t(t.edit_media_time);
    if (t.edit_duration > 0 && p.movie_timescale_ > 0) {
      // The edit's duration is in the movie's timescale; rounded to nearest.
      const uint64_t m = p.movie_timescale_, q = t.edit_duration / m, r = t.edit_duration % m;
      c.valid_samples = q > (UINT64_MAX - 1) / t.timescale - 1
                            ? UINT64_MAX
                            : q * t.timescale + (r * t.timescale + m / 2) / m;
    }
  } else if (parseSmpb(p.smpb_, d, pad, length)) {
    c.gapless = true;
    c.gapless_source = "iTunSMPB";
    c.delay = d;
    c.valid_samples = length;
  }
  if (c.gapless && c.delay >= total_samples && total_samples > 0) {
    warnings.push_back("the gapless delay (" + std::to_string(c.delay) +
                       " samples) is not shorter than the track; it is ignored");
    c.gapless = false;
    c.delay = c.valid_samples = 0;
  }
  if (c.gapless) {
    const uint64_t after = total_samples - std::min(total_samples, c.delay);
    c.padding = c.valid_samples > 0 && c.valid_samples < after ? after - c.valid_samples : 0;
  }

  c.tags = outer_tags;
  if (c.tags.title.empty()) c.tags.title = p.tags_.title;
  if (c.tags.artist.empty()) c.tags.artist = p.tags_.artist;
  if (c.tags.album.empty()) c.tags.album = p.tags_.album;
  if (!p.tags_.kinds.empty()) c.tags.addKind(p.tags_.kinds);

  return std::make_unique<Mp4Reader>(std::move(image), seekable ? &src : nullptr, base, t,
                                     std::move(runs), c);
}

}  // namespace vexadec
