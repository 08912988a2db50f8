/*
 * decode_file: decodes an ADTS file of any size to raw 16-bit PCM with the
 * vexa library, the way a host should: it reads the file piece by piece,
 * hands vexaMain one whole frame per call, replaces a damaged frame by
 * silence so that the timeline stays, and finds its way back to the next
 * frame after damage.
 *
 *   decode_file IN.aac OUT.pcm
 *
 * OUT.pcm is interleaved little-endian 16-bit PCM in the stream's channel
 * order (its element order: 5.1 comes as C, L, R, Ls, Rs, LFE). The rate
 * and channel count go to standard error. Exit status: 0 clean, 1 decoded
 * with damage, 2 nothing decoded or a file error.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <vexa/vexa.h>
#include <vexa/vexa_adts.h>

/* Room for the largest frame and the header after it, which confirms it. */
#define BUFFER_SIZE 65536

static uint8_t buffer[BUFFER_SIZE];
static uint8_t pcm[VEXA_MAX_OUTPUT_SIZE];

/* Whether the frame of `header` that ends at data[end] is followed by the
 * next header of its stream, or by the end of the file. When it is not,
 * either bytes that are no frame follow it, or its length field is
 * damaged and the next frame starts before `end`. */
static int followed_by_header(const uint8_t *data, size_t size, size_t end, int at_end,
                              const VexaAdtsHeader *header) {
  VexaAdtsHeader next;
  if (at_end && size - end < VEXA_ADTS_HEADER_SIZE) return 1; /* the last frame */
  return vexa_adts_parse(data + end, size - end, &next) && vexa_adts_same_stream(&next, header);
}

int main(int argc, char **argv) {
  FILE *in, *out;
  DecoderInstance *dec = NULL;
  size_t length = 0; /* bytes in buffer */
  size_t pos = 0;    /* where the search for the next frame starts */
  uint64_t base = 0; /* file offset of buffer[0] */
  int at_end = 0;    /* the whole file has been read */
  int initialised = 0;
  int in_sync = 0;         /* the last frame decoded: the next one follows it */
  int unconfirmed = 0;     /* no header followed the last frame */
  uint64_t last_start = 0; /* file offset of the last frame */
  VexaAdtsHeader last;     /* its header */
  uint64_t expected = 0;   /* file offset where the next frame should start */
  int32_t channels = 0, bits = 16, rate = 44100, adif = 0, adts = 1;
  int32_t frame_bytes = 0; /* PCM bytes of one frame */
  uint64_t frames = 0, damaged = 0;
  int status = 0;

  memset(&last, 0, sizeof last);
  if (argc != 3) {
    fprintf(stderr, "usage: decode_file IN.aac OUT.pcm\n");
    return 2;
  }
  in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 2;
  }
  out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    fclose(in);
    return 2;
  }
  if (vexaCreateInstance(&dec) < 0) {
    fprintf(stderr, "no memory for a decoder\n");
    fclose(in);
    fclose(out);
    return 2;
  }

  for (;;) {
    size_t at;
    VexaAdtsHeader h;
    int32_t offset, blocks_done;

    /* Keep a frame and the next header's worth of bytes in the buffer. */
    if (!at_end && length - pos < VEXA_ADTS_MAX_FRAME_LENGTH + VEXA_ADTS_HEADER_SIZE) {
      size_t n;
      memmove(buffer, buffer + pos, length - pos);
      base += pos;
      length -= pos;
      pos = 0;
      n = fread(buffer + length, 1, BUFFER_SIZE - length, in);
      length += n;
      if (n == 0) {
        if (ferror(in)) {
          perror(argv[1]);
          status = 2;
          break;
        }
        at_end = 1;
      }
      continue;
    }

    if (in_sync && vexa_adts_parse(buffer + pos, length - pos, &h) &&
        vexa_adts_same_stream(&h, &last)) {
      /* The next frame is where the last one ended. */
      if ((size_t)h.frame_length > length - pos) {
        fprintf(stderr, "the file ends inside frame %llu (%llu of %ld bytes)\n",
                (unsigned long long)frames, (unsigned long long)(length - pos),
                (long)h.frame_length);
        status = 1;
        break;
      }
      unconfirmed = !followed_by_header(buffer, length, pos + (size_t)h.frame_length, at_end, &h);
    } else {
      /* Out of sync (at the start, or after damage): the next frame
       * whose header the following header confirms. */
      in_sync = 0;
      if (vexa_adts_find(buffer, length, pos, at_end, &at, &h) != VEXA_ADTS_FOUND) {
        if (!at_end) {
          pos = at; /* nothing before `at` is a frame; read more */
          continue;
        }
        if (at < length && vexa_adts_parse(buffer + at, length - at, &h)) {
          fprintf(stderr, "the file ends inside frame %llu (%llu of %ld bytes)\n",
                  (unsigned long long)frames, (unsigned long long)(length - at),
                  (long)h.frame_length);
          status = 1;
        } else if (initialised && base + length > expected) {
          fprintf(stderr, "byte %llu: no frame header; the last %llu bytes skipped\n",
                  (unsigned long long)expected, (unsigned long long)(base + length - expected));
          status = 1;
        }
        break;
      }
      if (unconfirmed && base + at < expected) {
        /* The next frame starts inside the last one: its length field
         * was damaged, but its block was whole and no frame is lost. */
        fprintf(stderr,
                "frame at byte %llu: its length points to byte %llu, where no frame header "
                "follows; resuming at byte %llu\n",
                (unsigned long long)last_start, (unsigned long long)expected,
                (unsigned long long)(base + at));
        status = 1;
      } else if (initialised && base + at > expected) {
        fprintf(stderr, "byte %llu: no frame header; %llu bytes skipped\n",
                (unsigned long long)expected, (unsigned long long)(base + at - expected));
        status = 1;
      }
      pos = at;
      unconfirmed = 0;
    }

    if (!initialised) {
      /* The first frame tells the rate and the channels. */
      int32_t r = vexaInit(dec, &channels, &bits, &rate, &adif, &adts, buffer + pos, h.frame_length,
                           0, 1, 0, 0, NULL);
      if (r < 0) {
        fprintf(stderr, "byte %llu: cannot set up the decoder: %s\n",
                (unsigned long long)(base + pos), vexa_result_name(r));
        pos += 1; /* try the next frame */
        continue;
      }
      initialised = 1;
      frame_bytes = 2 * channels * 1024;
      fprintf(stderr, "%ld Hz, %ld channel(s)\n", (long)rate, (long)channels);
    }

    /* One call per raw data block; together they take the whole frame. */
    offset = 0;
    blocks_done = 0;
    while (offset < h.frame_length) {
      int32_t consumed = 0, written = 0;
      int32_t r = vexaMain(dec, buffer + pos + offset, h.frame_length - offset, &consumed, pcm,
                           (int32_t)sizeof pcm, &written, 0);
      if (r < 0) {
        fprintf(stderr, "frame %llu at byte %llu: %s; replaced by silence\n",
                (unsigned long long)frames, (unsigned long long)(base + pos),
                vexa_frame_result_name(r));
        break;
      }
      if (written > 0 && fwrite(pcm, 1, (size_t)written, out) != (size_t)written) {
        perror(argv[2]);
        status = 2;
        goto done;
      }
      ++frames;
      ++blocks_done;
      if (consumed <= 0) break;
      offset += consumed;
    }
    last = h;
    last_start = base + pos;
    expected = base + pos + (size_t)h.frame_length;
    if (offset < h.frame_length) {
      /* A damaged frame: silence for each block it held, then look for
       * the next frame from just after this header, in case the length
       * field was the damaged part. */
      memset(pcm, 0, (size_t)frame_bytes);
      for (; blocks_done < h.raw_data_blocks; ++blocks_done, ++frames, ++damaged) {
        if (fwrite(pcm, 1, (size_t)frame_bytes, out) != (size_t)frame_bytes) {
          perror(argv[2]);
          status = 2;
          goto done;
        }
      }
      status = 1;
      in_sync = 0;
      pos += 1;
    } else if (unconfirmed) {
      /* Look for the next frame from just after this header: it starts
       * where the length says if bytes that are no frame come between,
       * before that if the length is the damaged part. */
      in_sync = 0;
      pos += 1;
    } else {
      in_sync = 1;
      pos += (size_t)h.frame_length;
    }
  }

done:
  if (!initialised) {
    fprintf(stderr, "no ADTS stream that vexa decodes\n");
    status = 2;
  } else {
    fprintf(stderr, "%llu frame(s), %llu replaced by silence\n", (unsigned long long)frames,
            (unsigned long long)damaged);
  }
  vexaReleaseInstance(&dec);
  fclose(in);
  if (fclose(out) != 0) {
    perror(argv[2]);
    status = 2;
  }
  return status;
}
