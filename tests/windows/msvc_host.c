/* A host as Microsoft's tools build it: MSVC's ABI (clang in that mode),
 * linked by lld-link (link.exe's rules) against vexa.lib and a kernel32
 * import library, no C runtime. Decodes the first frames of an ADTS file
 * and reports the frame count and channels on standard output. */
#include <vexa/vexa.h>

typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE, const void *, unsigned long, unsigned long *, void *);
__declspec(dllimport) HANDLE __stdcall CreateFileA(const char *, unsigned long, unsigned long, void *,
                                                   unsigned long, unsigned long, HANDLE);
__declspec(dllimport) int __stdcall ReadFile(HANDLE, void *, unsigned long, unsigned long *, void *);
__declspec(dllimport) char *__stdcall GetCommandLineA(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static uint8_t data[1 << 21];
static uint8_t pcm[VEXA_MAX_OUTPUT_SIZE];

static void say(const char *text) {
    unsigned long n = 0, length = 0;
    while (text[length]) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &n, 0);
}

static void sayNumber(long v) {
    char digits[16];
    int i = 15;
    digits[i] = 0;
    do { digits[--i] = (char)('0' + v % 10); v /= 10; } while (v && i > 0);
    say(digits + i);
}

void __cdecl start(void) {
    /* The file name: the command line's last word. */
    char *line = GetCommandLineA(), *name = line;
    for (char *p = line; *p; ++p) if (*p == ' ' && p[1] && p[1] != ' ') name = p + 1;
    HANDLE f = CreateFileA(name, 0x80000000u /* GENERIC_READ */, 1, 0, 3 /* OPEN_EXISTING */, 0, 0);
    unsigned long size = 0;
    if (f == (HANDLE)-1 || !ReadFile(f, data, sizeof data, &size, 0)) { say("cannot read\n"); ExitProcess(3); }

    DecoderInstance *dec = 0;
    int32_t channels = 0, bits = 16, rate = 44100, adif = -1, adts = -1;
    long pos = 0, frames = 0;
    int32_t r = vexaCreateInstance(&dec);
    if (r == 0) r = vexaInit(dec, &channels, &bits, &rate, &adif, &adts, data, (int32_t)size, 0, 1, 0, 0, 0);
    while (r >= 0 && pos + 7 <= (long)size) {
        const uint8_t *h = data + pos;
        int32_t length = ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5), consumed, written;
        if (length < 7 || pos + length > (long)size) break;
        r = vexaMain(dec, h, length, &consumed, pcm, (int32_t)sizeof pcm, &written, 0);
        pos += length;
        ++frames;
    }
    if (dec) vexaReleaseInstance(&dec);
    if (r < 0) { say("failed: "); say(vexa_result_name(r)); say("\n"); ExitProcess(1); }
    sayNumber(frames); say(" frames, "); sayNumber(channels); say(" channels\n");
    ExitProcess(0);
}
