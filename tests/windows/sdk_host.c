/*
 * A Windows host built from the SDK archive alone: decodes an ADTS file
 * frame by frame through vexa.dll and writes the PCM as the library
 * delivers it.
 *   sdk_host INPUT.aac OUTPUT.pcm
 * scripts/windows_test.sh builds it against each import library of the
 * archive, also with -mrtd (every function __stdcall unless declared
 * otherwise), so that a header without __cdecl would fail to link.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexa/vexa.h>

int main(int argc, char **argv) {
    static uint8_t pcm[VEXA_MAX_OUTPUT_SIZE];
    FILE *in, *out;
    uint8_t *data;
    long size;
    long pos = 0;
    long frames = 0;
    DecoderInstance *dec = NULL;
    int32_t channels = 0, bits = 16, rate = 44100, adif = -1, adts = -1;
    int32_t r;

    if (argc != 3) {
        fprintf(stderr, "usage: sdk_host INPUT.aac OUTPUT.pcm\n");
        return 2;
    }
    printf("vexa.h %d.%d.%d\n", VEXA_VERSION_MAJOR, VEXA_VERSION_MINOR, VEXA_VERSION_PATCH);
    in = fopen(argv[1], "rb");
    if (!in || fseek(in, 0, SEEK_END) != 0 || (size = ftell(in)) <= 0) return 3;
    rewind(in);
    data = (uint8_t *)malloc((size_t)size);
    if (!data || fread(data, 1, (size_t)size, in) != (size_t)size) return 3;
    fclose(in);
    out = fopen(argv[2], "wb");
    if (!out) return 3;

    /* Each call gets one whole ADTS frame; its length is in its header. */
    r = vexaCreateInstance(&dec);
    if (r == 0)
        r = vexaInit(dec, &channels, &bits, &rate, &adif, &adts, data,
                     size < VEXA_MAX_INPUT_SIZE ? (int32_t)size : VEXA_MAX_INPUT_SIZE, 0, 1, 0, 0,
                     NULL);
    while (r >= 0 && pos + 7 <= size) {
        const uint8_t *h = data + pos;
        int32_t length, consumed, written;
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
            fprintf(stderr, "no ADTS header at byte %ld\n", pos);
            r = -1;
            break;
        }
        length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5);
        if (length < 7 || pos + length > size) break;
        r = vexaMain(dec, h, length, &consumed, pcm, (int32_t)sizeof pcm, &written, 0);
        if (r < 0) {
            fprintf(stderr, "frame %ld: %s\n", frames, vexa_result_name(r));
            break;
        }
        if (fwrite(pcm, 1, (size_t)written, out) != (size_t)written) return 3;
        pos += length;
        ++frames;
    }
    if (dec) vexaReleaseInstance(&dec);
    free(data);
    if (fclose(out) != 0 || r < 0) {
        fprintf(stderr, "failed: %s\n", vexa_result_name(r));
        return 1;
    }
    printf("%ld frames, %d channels, %d Hz\n", frames, (int)channels, (int)rate);
    return 0;
}
