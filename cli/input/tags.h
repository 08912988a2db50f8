// Metadata around the audio: an ID3v2 tag at the start (ID3v2.3/2.4
// header, syncsafe size, optional footer), ID3v1 and APEv2 tags at the end.
// They are skipped, not decoded as damage; title, artist and album are kept
// for --info.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexadec {

struct Tags {
  std::string title, artist, album;
  std::string kinds;  // "ID3v2", "ID3v2, ID3v1", "iTunes metadata"
  bool empty() const { return title.empty() && artist.empty() && album.empty(); }
  void addKind(const std::string& kind);
};

// The full size of an ID3v2 tag (header, body, footer) beginning at
// data[0], or 0 when none begins there. Needs 10 bytes.
size_t id3v2Size(const uint8_t* data, size_t size);
// Reads the text frames TIT2, TPE1 and TALB of a whole ID3v2 tag.
void readId3v2(const uint8_t* data, size_t size, Tags& tags);

// The bytes of metadata at data[0..size) when they are all there is up to
// the end of the input: one or more of an ID3v2 tag, an APEv2 tag (with or
// without its header) and a 128-byte ID3v1 tag. 0 when the bytes are not
// just tags. `size` must be the exact number of bytes up to the end.
size_t trailingTagsSize(const uint8_t* data, size_t size, Tags& tags);

}  // namespace vexadec
