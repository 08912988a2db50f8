/*
 * Loads vexa.dll as a Windows host does (LoadLibrary, GetProcAddress),
 * decodes one AAC stream and writes the PCM exactly as the library
 * delivers it:
 *   dll_test DLL INPUT OUTPUT [--scalar] [--bits 16|20|24] [--downmix 0|1|2]
 *
 * This program is built with a 4-byte stack boundary, as code from other
 * compilers may call in, and every decode call enters the DLL at another
 * stack offset modulo 16, so that the vector path's stack data is tested
 * for alignment it cannot count on.
 */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "vexa/vexa.h"

typedef int32_t (*CreateFn)(DecoderInstance **);
typedef int32_t (*ReleaseFn)(DecoderInstance **);
typedef int32_t (*InitFn)(DecoderInstance *, int32_t *, int32_t *, int32_t *, int32_t *,
                          int32_t *, const uint8_t *, int32_t, int32_t, int32_t, int32_t,
                          int32_t, const int32_t *);
typedef int32_t (*GetInfoFn)(DecoderInstance *, int32_t *, int32_t *, int32_t *, int32_t *);
typedef int32_t (*MainFn)(DecoderInstance *, const uint8_t *, int32_t, int32_t *, uint8_t *,
                          int32_t, int32_t *, int32_t);

static MainFn vexa_main;

static FARPROC need(HMODULE dll, const char *name) {
    FARPROC f = GetProcAddress(dll, name);
    if (!f) {
        fprintf(stderr, "dll_test: vexa.dll does not export %s\n", name);
        exit(2);
    }
    return f;
}

static uint8_t *readAll(const char *path, size_t *size) {
    FILE *f = fopen(path, "rb");
    uint8_t *data = NULL;
    size_t n = 0, room = 0, got;
    if (!f) return NULL;
    do {
        if (n == room) {
            room = room ? 2 * room : 1 << 16;
            data = (uint8_t *)realloc(data, room);
            if (!data) exit(3);
        }
        got = fread(data + n, 1, room - n, f);
        n += got;
    } while (got > 0);
    fclose(f);
    *size = n;
    return data;
}

/* One decode call, entered with the stack pointer moved by 4 * (1 + k) bytes. */
static __attribute__((noinline)) int32_t decodeShifted(int k, DecoderInstance *dec,
                                                       const uint8_t *in, int32_t in_size,
                                                       int32_t *consumed, uint8_t *out,
                                                       int32_t out_size, int32_t *written) {
    volatile char *pad = (volatile char *)alloca((size_t)(4 * (1 + k)));
    pad[0] = 0;
    return vexa_main(dec, in, in_size, consumed, out, out_size, written, 0);
}

static size_t adtsFrameLength(const uint8_t *p, size_t left) {
    if (left < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0) return 0;
    return ((size_t)(p[3] & 3) << 11) | ((size_t)p[4] << 3) | (p[5] >> 5);
}

int main(int argc, char **argv) {
    int32_t simd = 1, bits = 16, downmix = 0;
    int i;
    if (argc < 4) {
        fprintf(stderr, "usage: dll_test DLL INPUT OUTPUT [--scalar] [--bits N] [--downmix N]\n");
        return 2;
    }
    for (i = 4; i < argc; ++i) {
        if (!strcmp(argv[i], "--scalar")) simd = 0;
        else if (!strcmp(argv[i], "--bits") && i + 1 < argc) bits = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--downmix") && i + 1 < argc) downmix = atoi(argv[++i]);
        else {
            fprintf(stderr, "dll_test: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        fprintf(stderr, "dll_test: cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    CreateFn create = (CreateFn)need(dll, "vexaCreateInstance");
    ReleaseFn release = (ReleaseFn)need(dll, "vexaReleaseInstance");
    InitFn init = (InitFn)need(dll, "vexaInit");
    GetInfoFn get_info = (GetInfoFn)need(dll, "vexaGetInfo");
    vexa_main = (MainFn)need(dll, "vexaMain");

    size_t size = 0;
    uint8_t *data = readAll(argv[2], &size);
    if (!data) {
        fprintf(stderr, "dll_test: cannot read %s\n", argv[2]);
        return 3;
    }
    FILE *out = fopen(argv[3], "wb");
    if (!out) {
        fprintf(stderr, "dll_test: cannot create %s\n", argv[3]);
        return 3;
    }

    DecoderInstance *dec = NULL;
    int32_t channels = 0, rate = 44100, adif = -1, adts = -1;
    int32_t header_size = size < VEXA_MAX_INPUT_SIZE ? (int32_t)size : VEXA_MAX_INPUT_SIZE;
    int32_t r = create(&dec);
    if (r == 0)
        r = init(dec, &channels, &bits, &rate, &adif, &adts, data, header_size, 0, simd, downmix,
                 0, NULL);
    if (r != 0) {
        fprintf(stderr, "dll_test: cannot set up the decoder: %s\n", vexa_result_name(r));
        return 4;
    }
    int32_t in_buffer, out_buffer, chunk, frame_bytes;
    get_info(dec, &in_buffer, &out_buffer, &chunk, &frame_bytes);
    uint8_t *pcm = (uint8_t *)malloc((size_t)frame_bytes);

    size_t pos = 0, frames = 0;
    while (pos < size) {
        /* ADTS: one frame per call; otherwise one block's worth. */
        size_t n = adts == 1 ? adtsFrameLength(data + pos, size - pos) : (size_t)chunk;
        if (n == 0) {
            fprintf(stderr, "dll_test: no frame header at byte offset %lu\n", (unsigned long)pos);
            return 5;
        }
        if (n > size - pos) n = size - pos;
        int32_t consumed = 0, written = 0;
        r = decodeShifted((int)(frames % 4), dec, data + pos, (int32_t)n, &consumed, pcm,
                          frame_bytes, &written);
        if (r < 0 || consumed <= 0) {
            fprintf(stderr, "dll_test: frame %lu at byte offset %lu: %s\n", (unsigned long)frames,
                    (unsigned long)pos, vexa_frame_result_name(r));
            return 5;
        }
        fwrite(pcm, 1, (size_t)written, out);
        pos += adts == 1 ? n : (size_t)consumed;
        ++frames;
    }
    fclose(out);
    release(&dec);
    free(pcm);
    free(data);
    FreeLibrary(dll);
    printf("dll_test: %lu frames, %d channels, %d Hz, %d bits, %s path\n", (unsigned long)frames,
           (int)channels, (int)rate, (int)bits, simd ? "vector" : "scalar");
    return 0;
}
