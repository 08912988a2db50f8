/*
 * vexa - finding ADTS frames in a byte stream.
 *
 * Header-only helpers (static inline, nothing exported) for hosts that
 * read ADTS streams: vexaMain takes one whole frame per call, and these
 * tell where a frame starts and how long it is, also after damage.
 * Usable from C99 and C++; they need nothing but this header.
 *
 * The ADTS header (ISO/IEC 13818-7, 6.2; ISO/IEC 14496-3, 1.A.2.2) is 7
 * bytes, 9 with a CRC; its aac_frame_length counts the header and the raw
 * data blocks. A 12-bit syncword of ones starts it, but the same bits turn
 * up inside frames too, so a header is only believed when the next header
 * follows where it says its frame ends ("confirmed").
 *
 *   size_t pos;
 *   VexaAdtsHeader h;
 *   if (vexa_adts_find(buf, len, 0, at_end, &pos, &h) == VEXA_ADTS_FOUND) {
 *       ... buf[pos .. pos + h.frame_length) is one frame for vexaMain ...
 *   }
 */
#ifndef VEXA_VEXA_ADTS_H
#define VEXA_VEXA_ADTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes a header takes before its CRC and block positions; reading one
 * needs this many. */
#define VEXA_ADTS_HEADER_SIZE 7
/* The largest aac_frame_length (13 bits). */
#define VEXA_ADTS_MAX_FRAME_LENGTH 8191

/* The fields of one ADTS header that framing and set-up need. */
typedef struct VexaAdtsHeader {
  int32_t id;                       /* 0 MPEG-4, 1 MPEG-2 */
  int32_t protection_absent;        /* 0: CRC words follow the fixed fields */
  int32_t profile;                  /* 0 Main, 1 LC (the one vexa decodes), 2 SSR, 3 LTP */
  int32_t sampling_frequency_index; /* 0..12 (12 is 7350 Hz, which vexa refuses) */
  int32_t channel_configuration;    /* 0 (a PCE in the stream says), 1..7 */
  int32_t frame_length;             /* aac_frame_length: bytes of the whole frame */
  int32_t raw_data_blocks;          /* number_of_raw_data_blocks_in_frame + 1: 1..4 */
} VexaAdtsHeader;

/*
 * Reads the header at data[0..size). Returns 1 when the bytes can be a
 * header: at least 7 bytes, the syncword, layer 0, a sampling index of
 * 0..12, and a frame length greater than the header. Returns 0 otherwise
 * and leaves *header unchanged. Says nothing of the bytes after the header.
 */
static inline int vexa_adts_parse(const uint8_t *data, size_t size, VexaAdtsHeader *header) {
  VexaAdtsHeader h;
  int32_t header_bytes;
  if (size < VEXA_ADTS_HEADER_SIZE || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return 0;
  if ((data[1] & 0x06) != 0) /* layer */
    return 0;
  h.id = (data[1] >> 3) & 1;
  h.protection_absent = data[1] & 1;
  h.profile = (data[2] >> 6) & 3;
  h.sampling_frequency_index = (data[2] >> 2) & 15;
  h.channel_configuration = ((data[2] & 1) << 2) | (data[3] >> 6);
  h.frame_length = ((int32_t)(data[3] & 3) << 11) | ((int32_t)data[4] << 3) | (data[5] >> 5);
  h.raw_data_blocks = (data[6] & 3) + 1;
  /* 13 and 14 are reserved; 15 (an explicit rate) has no place in ADTS. */
  if (h.sampling_frequency_index > 12) return 0;
  header_bytes = h.protection_absent ? 7 : 9;
  if (h.frame_length <= header_bytes) return 0;
  *header = h;
  return 1;
}

/* 1 when two headers can belong to one stream: the same ID, profile,
 * sampling index and channel configuration. */
static inline int vexa_adts_same_stream(const VexaAdtsHeader *a, const VexaAdtsHeader *b) {
  return a->id == b->id && a->profile == b->profile &&
         a->sampling_frequency_index == b->sampling_frequency_index &&
         a->channel_configuration == b->channel_configuration;
}

#define VEXA_ADTS_NEED_MORE 0 /* no confirmed frame in the bytes given */
#define VEXA_ADTS_FOUND 1     /* a confirmed frame at *offset */

/*
 * Finds the first confirmed frame that starts at or after `from` in
 * data[0..size): its header parses and the next header, of the same
 * stream, starts where the frame ends; or, when `at_end` is non-zero (no
 * byte follows data[size - 1]), the frame ends exactly at size.
 *
 * VEXA_ADTS_FOUND: *offset is the frame's start, *header its header; the
 *   frame is data[*offset .. *offset + header->frame_length).
 * VEXA_ADTS_NEED_MORE: no confirmed frame yet. The bytes before *offset
 *   hold no frame start and may be dropped; keep the rest, append more
 *   bytes and call again from there. With `at_end` there is no further
 *   frame: when vexa_adts_parse reads a header at *offset, the data end
 *   inside that frame (a cut last frame); otherwise what remains is no
 *   frame (*offset is then size).
 * *header is only written on VEXA_ADTS_FOUND.
 */
static inline int vexa_adts_find(const uint8_t *data, size_t size, size_t from, int at_end,
                                 size_t *offset, VexaAdtsHeader *header) {
  size_t pos;
  size_t cut = size; /* the first header whose frame runs past the end */
  for (pos = from; pos < size; ++pos) {
    VexaAdtsHeader h, next;
    size_t end;
    if (data[pos] != 0xFF) continue;
    if (size - pos < VEXA_ADTS_HEADER_SIZE) {
      /* Perhaps a header whose rest has not come yet. */
      if (size - pos >= 2 && (data[pos + 1] & 0xF6) != 0xF0) continue;
      if (at_end) break;
      *offset = pos;
      return VEXA_ADTS_NEED_MORE;
    }
    if (!vexa_adts_parse(data + pos, size - pos, &h)) continue;
    end = pos + (size_t)h.frame_length;
    if (end == size && at_end) {
      *offset = pos;
      *header = h;
      return VEXA_ADTS_FOUND;
    }
    if (end > size || size - end < VEXA_ADTS_HEADER_SIZE) {
      if (!at_end) {
        /* The next header is not here yet to confirm this one. */
        *offset = pos;
        return VEXA_ADTS_NEED_MORE;
      }
      if (end > size && cut == size) cut = pos;
      continue;
    }
    if (vexa_adts_parse(data + end, size - end, &next) && vexa_adts_same_stream(&h, &next)) {
      *offset = pos;
      *header = h;
      return VEXA_ADTS_FOUND;
    }
  }
  *offset = cut;
  return VEXA_ADTS_NEED_MORE;
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VEXA_ADTS_H */
