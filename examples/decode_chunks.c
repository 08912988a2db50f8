/*
 * decode_chunks: decodes an ADTS stream that arrives in small pieces, as a
 * network player receives it. The bytes are pushed into a small decoder
 * object 100 at a time (any size works); it keeps what does not make a
 * whole frame yet, decodes every frame that is complete and confirmed,
 * replaces damaged frames by silence and finds the next frame after
 * damage. The PCM is the same as decode_file's for the same stream.
 *
 *   decode_chunks IN.aac OUT.pcm
 *
 * OUT.pcm is interleaved little-endian 16-bit PCM in the stream's channel
 * order. Exit status: 0 clean, 1 decoded with damage, 2 nothing decoded or
 * a file error.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <vexa/vexa.h>
#include <vexa/vexa_adts.h>

#define CHUNK 100

/* Holds what has arrived and not been decoded: at most one frame and the
 * next header, plus one chunk. */
#define PENDING_SIZE (VEXA_ADTS_MAX_FRAME_LENGTH + VEXA_ADTS_HEADER_SIZE + CHUNK)

typedef struct StreamDecoder {
  DecoderInstance *dec;
  int initialised;
  int32_t channels;
  uint8_t pending[PENDING_SIZE];
  size_t length;       /* bytes in pending */
  uint64_t base;       /* stream offset of pending[0] */
  int in_sync;         /* the last frame decoded: the next one follows it */
  int unconfirmed;     /* no header followed the last frame */
  uint64_t last_start; /* stream offset of the last frame */
  VexaAdtsHeader last; /* its header */
  uint64_t expected;   /* stream offset where the next frame should start */
  uint64_t frames;     /* PCM frames delivered, silence included */
  uint64_t damaged;    /* frames replaced by silence */
  FILE *out;
  int write_failed;
  uint8_t pcm[VEXA_MAX_OUTPUT_SIZE];
} StreamDecoder;

static void deliver(StreamDecoder *s, const uint8_t *samples, int32_t bytes) {
  if (!s->write_failed && fwrite(samples, 1, (size_t)bytes, s->out) != (size_t)bytes)
    s->write_failed = 1;
  ++s->frames;
}

/* Whether the frame of `header` that ends at data[end] is followed by the
 * next header of its stream, or by the end of the stream. When it is not,
 * either bytes that are no frame follow it, or its length field is
 * damaged and the next frame starts before `end`. */
static int followed_by_header(const uint8_t *data, size_t size, size_t end, int at_end,
                              const VexaAdtsHeader *header) {
  VexaAdtsHeader next;
  if (at_end && size - end < VEXA_ADTS_HEADER_SIZE) return 1; /* the last frame */
  return vexa_adts_parse(data + end, size - end, &next) && vexa_adts_same_stream(&next, header);
}

/* Decodes the frame at pending[0..h->frame_length). Returns 0 when the
 * frame was damaged. */
static int decode_frame(StreamDecoder *s, const VexaAdtsHeader *h) {
  int32_t offset = 0, blocks_done = 0;
  if (!s->initialised) {
    int32_t bits = 16, rate = 44100, adif = 0, adts = 1;
    s->channels = 0;
    if (vexaInit(s->dec, &s->channels, &bits, &rate, &adif, &adts, s->pending, h->frame_length, 0,
                 1, 0, 0, NULL) < 0)
      return 0; /* not yet: try the next frame */
    s->initialised = 1;
    fprintf(stderr, "%ld Hz, %ld channel(s)\n", (long)rate, (long)s->channels);
  }
  while (offset < h->frame_length) {
    int32_t consumed = 0, written = 0;
    int32_t r = vexaMain(s->dec, s->pending + offset, h->frame_length - offset, &consumed, s->pcm,
                         (int32_t)sizeof s->pcm, &written, 0);
    if (r < 0) {
      fprintf(stderr, "frame %llu at byte %llu: %s; replaced by silence\n",
              (unsigned long long)s->frames, (unsigned long long)s->base,
              vexa_frame_result_name(r));
      break;
    }
    if (written > 0) deliver(s, s->pcm, written);
    ++blocks_done;
    if (consumed <= 0) break;
    offset += consumed;
  }
  if (offset >= h->frame_length) return 1;
  memset(s->pcm, 0, (size_t)(2 * s->channels * 1024));
  for (; blocks_done < h->raw_data_blocks; ++blocks_done, ++s->damaged)
    deliver(s, s->pcm, 2 * s->channels * 1024);
  return 0;
}

static void drop(StreamDecoder *s, size_t bytes) {
  memmove(s->pending, s->pending + bytes, s->length - bytes);
  s->length -= bytes;
  s->base += bytes;
}

static void report_skip(StreamDecoder *s, uint64_t to) {
  if (s->initialised && to > s->expected)
    fprintf(stderr, "byte %llu: no frame header; %llu bytes skipped\n",
            (unsigned long long)s->expected, (unsigned long long)(to - s->expected));
}

/* Decodes what the bytes so far allow; `at_end` when no more will come.
 * Returns 1 when damage was met. */
static int work(StreamDecoder *s, int at_end) {
  int damage = 0;
  for (;;) {
    size_t at;
    VexaAdtsHeader h;
    if (s->in_sync && !at_end && s->length < VEXA_ADTS_HEADER_SIZE)
      return damage; /* the next header is not all here yet */
    if (s->in_sync && vexa_adts_parse(s->pending, s->length, &h) &&
        vexa_adts_same_stream(&h, &s->last)) {
      /* The next frame is where the last one ended. */
      if ((size_t)h.frame_length > s->length) {
        if (!at_end) return damage; /* wait for the rest of it */
        fprintf(stderr, "the stream ends inside frame %llu (%lu of %ld bytes)\n",
                (unsigned long long)s->frames, (unsigned long)s->length, (long)h.frame_length);
        drop(s, s->length);
        return 1;
      }
      /* The header after it, which confirms its length. */
      if (!at_end && s->length - (size_t)h.frame_length < VEXA_ADTS_HEADER_SIZE) return damage;
      s->unconfirmed =
          !followed_by_header(s->pending, s->length, (size_t)h.frame_length, at_end, &h);
    } else {
      /* Out of sync (at the start, or after damage): the next frame
       * whose header the following header confirms. */
      s->in_sync = 0;
      if (vexa_adts_find(s->pending, s->length, 0, at_end, &at, &h) != VEXA_ADTS_FOUND) {
        if (at_end && at < s->length && vexa_adts_parse(s->pending + at, s->length - at, &h)) {
          fprintf(stderr, "the stream ends inside frame %llu (%lu of %ld bytes)\n",
                  (unsigned long long)s->frames, (unsigned long)(s->length - at),
                  (long)h.frame_length);
          damage = 1;
        } else if (at_end && s->initialised && s->base + s->length > s->expected) {
          report_skip(s, s->base + s->length);
          damage = 1;
        }
        drop(s, at); /* nothing before `at` can start a frame */
        return damage;
      }
      if (s->unconfirmed && s->base + at < s->expected) {
        /* The next frame starts inside the last one: its length field
         * was damaged, but its block was whole and no frame is lost. */
        fprintf(stderr,
                "frame at byte %llu: its length points to byte %llu, where no frame header "
                "follows; resuming at byte %llu\n",
                (unsigned long long)s->last_start, (unsigned long long)s->expected,
                (unsigned long long)(s->base + at));
        damage = 1;
      } else if (s->initialised && s->base + at > s->expected) {
        report_skip(s, s->base + at);
        damage = 1;
      }
      drop(s, at);
      s->unconfirmed = 0;
    }
    s->last = h;
    s->last_start = s->base;
    s->expected = s->base + (size_t)h.frame_length;
    if (!decode_frame(s, &h)) {
      /* Look again from just after the header: its length may be the
       * damaged part. Before set-up this is the next frame's turn. */
      damage |= s->initialised;
      s->in_sync = 0;
      drop(s, 1);
    } else if (s->unconfirmed) {
      /* Look for the next frame from just after this header: it starts
       * where the length says if bytes that are no frame come between,
       * before that if the length is the damaged part. */
      s->in_sync = 0;
      drop(s, 1);
    } else {
      s->in_sync = 1;
      drop(s, (size_t)h.frame_length);
    }
  }
}

/* Appends bytes that arrived; decodes what they complete. */
static int push(StreamDecoder *s, const uint8_t *bytes, size_t size) {
  int damage = 0;
  while (size > 0) {
    size_t n = PENDING_SIZE - s->length;
    if (n > size) n = size;
    memcpy(s->pending + s->length, bytes, n);
    s->length += n;
    bytes += n;
    size -= n;
    damage |= work(s, 0);
  }
  return damage;
}

static StreamDecoder decoder;

int main(int argc, char **argv) {
  FILE *in;
  uint8_t chunk[CHUNK];
  size_t n;
  int damage = 0, status;

  if (argc != 3) {
    fprintf(stderr, "usage: decode_chunks IN.aac OUT.pcm\n");
    return 2;
  }
  in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 2;
  }
  decoder.out = fopen(argv[2], "wb");
  if (!decoder.out) {
    perror(argv[2]);
    fclose(in);
    return 2;
  }
  if (vexaCreateInstance(&decoder.dec) < 0) {
    fprintf(stderr, "no memory for a decoder\n");
    return 2;
  }
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) damage |= push(&decoder, chunk, n);
  damage |= work(&decoder, 1);

  status = damage ? 1 : 0;
  if (ferror(in)) {
    perror(argv[1]);
    status = 2;
  }
  if (!decoder.initialised) {
    fprintf(stderr, "no ADTS stream that vexa decodes\n");
    status = 2;
  } else {
    fprintf(stderr, "%llu frame(s), %llu replaced by silence\n", (unsigned long long)decoder.frames,
            (unsigned long long)decoder.damaged);
  }
  vexaReleaseInstance(&decoder.dec);
  fclose(in);
  if (fclose(decoder.out) != 0 || decoder.write_failed) {
    perror(argv[2]);
    status = 2;
  }
  return status;
}
