#include "tags.h"

#include <cstring>

namespace vexadec {

void Tags::addKind(const std::string& kind) {
  if (kinds.find(kind) != std::string::npos) return;
  kinds += (kinds.empty() ? "" : ", ") + kind;
}

namespace {

uint32_t syncsafe(const uint8_t* p) {
  return (uint32_t(p[0]) << 21) | (uint32_t(p[1]) << 14) | (uint32_t(p[2]) << 7) | p[3];
}
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t le32(const uint8_t* p) {
  return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string latin1(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i]; ++i) appendUtf8(s, p[i]);
  return s;
}

std::string utf16(const uint8_t* p, size_t n, bool big_endian) {
  std::string s;
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t u = big_endian ? (uint32_t(p[i]) << 8 | p[i + 1]) : (uint32_t(p[i + 1]) << 8 | p[i]);
    if (u == 0) break;
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
      uint32_t lo =
          big_endian ? (uint32_t(p[i + 2]) << 8 | p[i + 3]) : (uint32_t(p[i + 3]) << 8 | p[i + 2]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(s, u);
  }
  return s;
}

// An ID3v2 text frame body: encoding byte, then the text.
std::string id3Text(const uint8_t* p, size_t n) {
  if (n < 1) return {};
  const uint8_t enc = p[0];
  ++p;
  --n;
  switch (enc) {
    case 0:
      return latin1(p, n);
    case 1:
      if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return utf16(p + 2, n - 2, true);
      if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return utf16(p + 2, n - 2, false);
      return utf16(p, n, false);
    case 2:
      return utf16(p, n, true);
    case 3: {
      size_t len = 0;
      while (len < n && p[len]) ++len;
      return std::string(reinterpret_cast<const char*>(p), len);
    }
    default:
      return {};
  }
}

void setIfEmpty(std::string& field, const std::string& value) {
  if (field.empty()) field = value;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void readId3v1(const uint8_t* p, Tags& tags) {
  setIfEmpty(tags.title, trimmed(latin1(p + 3, 30)));
  setIfEmpty(tags.artist, trimmed(latin1(p + 33, 30)));
  setIfEmpty(tags.album, trimmed(latin1(p + 63, 30)));
  tags.addKind("ID3v1");
}

}  // namespace

size_t id3v2Size(const uint8_t* data, size_t size) {
  if (size < 10 || std::memcmp(data, "ID3", 3) != 0) return 0;
  if (data[3] < 2 || data[3] > 4 || data[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i)
    if (data[i] & 0x80) return 0;
  const bool footer = data[3] == 4 && (data[5] & 0x10);
  return 10 + size_t(syncsafe(data + 6)) + (footer ? 10 : 0);
}

void readId3v2(const uint8_t* data, size_t size, Tags& tags) {
  const size_t total = id3v2Size(data, size);
  if (total == 0 || total > size) return;
  tags.addKind("ID3v2");
  const int version = data[3];
  size_t end = 10 + size_t(syncsafe(data + 6));
  size_t pos = 10;
  if (data[5] & 0x40 && version >= 3 && end >= 14) {  // extended header
    const uint64_t ext = version == 4 ? syncsafe(data + 10) : uint64_t(be32(data + 10)) + 4;
    if (ext > end - pos) return;
    pos += size_t(ext);
  }
  const size_t id_len = version == 2 ? 3 : 4;
  const size_t head = version == 2 ? 6 : 10;
  while (pos + head <= end) {
    const uint8_t* f = data + pos;
    if (f[0] == 0) break;  // padding
    size_t body = version == 2   ? (size_t(f[3]) << 16 | size_t(f[4]) << 8 | f[5])
                  : version == 4 ? syncsafe(f + 4)
                                 : be32(f + 4);
    if (body > end - pos - head) break;
    const std::string id(reinterpret_cast<const char*>(f), id_len);
    const uint8_t* b = f + head;
    if (id == "TIT2" || id == "TT2") setIfEmpty(tags.title, id3Text(b, body));
    if (id == "TPE1" || id == "TP1") setIfEmpty(tags.artist, id3Text(b, body));
    if (id == "TALB" || id == "TAL") setIfEmpty(tags.album, id3Text(b, body));
    pos += head + body;
  }
}

size_t trailingTagsSize(const uint8_t* data, size_t size, Tags& tags) {
  if (size == 0) return 0;
  size_t end = size;
  bool id3v1 = false, ape = false;
  if (end >= 128 && std::memcmp(data + end - 128, "TAG", 3) == 0) {
    id3v1 = true;
    end -= 128;
  }
  // APEv2 footer: "APETAGEX", version, tag size (items and footer), item
  // count, flags (bit 31: a header precedes the items), 8 reserved bytes.
  if (end >= 32 && std::memcmp(data + end - 32, "APETAGEX", 8) == 0) {
    const uint8_t* f = data + end - 32;
    const uint64_t tag = le32(f + 12) + ((le32(f + 20) & 0x80000000u) ? 32u : 0u);
    if (tag >= 32 && tag <= end) {
      end -= size_t(tag);
      ape = true;
    }
  }
  // A header-only view: an APEv2 tag that begins here and whose footer the
  // test above missed (it is followed by an ID3v2 tag, say).
  size_t front = 0;
  while (front < end) {
    const size_t id3 = id3v2Size(data + front, end - front);
    if (id3 > 0 && id3 <= end - front) {
      readId3v2(data + front, end - front, tags);
      front += id3;
      continue;
    }
    if (end - front >= 32 && std::memcmp(data + front, "APETAGEX", 8) == 0) {
      const uint64_t tag = uint64_t(le32(data + front + 12)) + 32;
      if (tag <= end - front) {
        front += size_t(tag);
        ape = true;
        continue;
      }
    }
    return 0;
  }
  if (ape) tags.addKind("APEv2");
  if (id3v1) readId3v1(data + size - 128, tags);
  return size;
}

}  // namespace vexadec
