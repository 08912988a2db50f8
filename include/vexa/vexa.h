/*
 * vexa - MPEG-2/MPEG-4 AAC Low Complexity decoder library.
 *
 * Public C interface. Usable from C99 and C++.
 *
 * Every function returns a signed 32-bit result: 0 (or a positive frame
 * result from vexaMain) on success, one of the negative VEXA_ERR_* codes on
 * failure. Arguments are checked in argument order; the first failing check
 * decides the result and nothing is changed then. An instance is used by
 * one thread at a time; different instances share nothing and may be used
 * from different threads.
 *
 * ==== Embedding guide ====================================================
 *
 * Life of an instance. vexaCreateInstance allocates it (the only
 * allocation; decoding allocates nothing). vexaInit sets it up for one
 * stream: hand it the stream's first frame (for ADIF, the header and the
 * first block) with *channels 0, *adif_flag and *adts_flag -1, and it
 * detects the form, the rate and the channel count and writes them back.
 * *sample_rate must hold a valid rate (8000..96000, e.g. 44100) even then:
 * it is checked before the header is read, and the header's replaces it.
 * Then vexaMain decodes one frame per call. vexaInit may be called again at
 * any time for a new stream; vexaReset starts the same configuration
 * afresh. vexaReleaseInstance frees it.
 *
 * One whole frame per call. vexaMain decodes exactly one frame (one raw
 * data block) per call and needs all of its bytes in that call: nothing is
 * kept from a call that was short of bytes. More bytes than the frame may
 * be given; they are not read. *consumed says where the next frame begins:
 * move on by it after every successful call. Where frames begin:
 *   ADTS   a header starts every frame and its aac_frame_length is the
 *          frame's size in bytes; *consumed equals it. vexa_adts.h finds
 *          the headers, reads the length, and finds the next frame after
 *          damage (confirmed by the header that follows). A frame of
 *          several raw data blocks takes one call per block: each call
 *          consumes its block, the calls of a frame aac_frame_length in
 *          all; give each call the rest of the frame.
 *   raw    the container's access units (an MP4 sample, a LATM payload),
 *          one per call, with the rate and channels from the container
 *          (*adif_flag and *adts_flag 0).
 *   ADIF   one header, then raw data blocks back to back with nothing to
 *          find them by: give each call the bytes from the previous call's
 *          end (as many as there are, up to VEXA_MAX_INPUT_SIZE); *consumed
 *          says where the block ended.
 *
 * What a result means for the next call:
 *   VEXA_DECODE_FIRST_FRAME (1), VEXA_DECODE_NEXT_FRAME (2)
 *          one PCM frame was written (*written bytes: channels x 1024
 *          samples); move on by *consumed.
 *   VEXA_DECODE_NO_OUTPUT (0)
 *          nothing written. It follows an empty call (below) only.
 *   VEXA_ERR_BUFFER_OVERRUN
 *          give me more bytes: the frame runs past the bytes given, and
 *          the call changed nothing. Call again with the same start and
 *          more bytes. When no more will come, the stream ends inside this
 *          frame: drop it.
 *   VEXA_ERR_HEADER, VEXA_ERR_SYNTAX, VEXA_ERR_CONFIG,
 *   VEXA_ERR_INVALID_VALUE, VEXA_ERR_OUT_OF_RANGE
 *          the frame is damaged (for ADTS also: no syncword where a frame
 *          should begin). Skip it: output a frame of silence if the
 *          timeline matters and go on with the next frame; the instance
 *          needs no reset (a failed frame leaves no trace in later
 *          frames). ADTS: resynchronise, searching for the next confirmed
 *          header from just after this frame's start (its length field may
 *          be the damaged part). Raw: the next access unit. ADIF: there is
 *          no next block to find; the stream ends here.
 *   VEXA_ERR_COUPLING, VEXA_ERR_UNSUPPORTED
 *          the frame uses what vexa does not decode (coupling channel
 *          elements; prediction or gain control of other profiles). Skip
 *          it as above; a stream that does this in every frame is not one
 *          vexa decodes.
 *   VEXA_ERR_NOT_INITIALISED
 *          vexaInit has not succeeded (a failed vexaInit leaves the
 *          instance uninitialised): call it again.
 *   VEXA_ERR_NULL_POINTER, VEXA_ERR_INVALID_ARG
 *          the call's arguments are wrong (output capacity below one PCM
 *          frame, sizes out of range): nothing happened; fix the call.
 * After any negative result *consumed and *written repeat the input_size
 * and output_size passed in and the output buffer is untouched: test the
 * result before using them, never move on or write PCM by them then.
 *
 * When to call vexaInit again: for a new stream; after
 * VEXA_ERR_NOT_INITIALISED; and when an ADTS stream changes its format
 * (sampling index or channel configuration of the header differ from the
 * frame that vexaInit had; vexa_adts_same_stream tells): the headers of
 * later frames do not change the configuration, so give vexaInit the
 * first frame of the new format.
 *
 * An empty call (input_size 0) ends the stream: it writes nothing and
 * returns VEXA_DECODE_NO_OUTPUT, and so does every later call, whatever it
 * is given, until the next vexaInit or vexaReset. It does not output the
 * last frame's overlap (the encoder's padding). A host never needs to make
 * it: in particular, do not pass 0 bytes when a read has brought nothing
 * yet.
 *
 * The PCM. Each decoded frame is 1024 sample instants, interleaved, at the
 * rate and channel count vexaInit returned. The first frame's samples are
 * its output overlapped with silence; the encoder's delay (priming) and
 * padding are in the output, to be trimmed by what the container says
 * (edit list, iTunSMPB). The default channel order is the stream's element
 * order: the channels of each single channel, channel pair and LFE
 * element in the order the raw data block holds them. For ADTS channel
 * configurations (ISO/IEC 14496-3, Table 1.19) that is 1: C; 2: L R; 3: C
 * L R; 4: C L R Cs; 5: C L R Ls Rs; 6 (5.1): C L R Ls Rs LFE; 7: C Lc Rc L
 * R Ls Rs LFE. The channel_map of vexaInit puts channel c at interleave
 * position map[c]: {2, 0, 1, 4, 5, 3} turns 5.1 into WAV order (L R C LFE
 * Ls Rs). The layout: from the ADTS header's channel_configuration
 * (VexaAdtsHeader), or, for ADIF and channel configuration 0, from the
 * program configuration element that vexaGetPCE returns after vexaInit
 * (front, side and back elements, each a channel or a pair, then LFE).
 * With downmix_mode 1 or 2 a 5- or 6-channel program comes as mono or L R.
 *
 * A complete host: examples/decode_file.c; one that gets its bytes in
 * small pieces from the network: examples/decode_chunks.c.
 * ==========================================================================
 */
#ifndef VEXA_VEXA_H
#define VEXA_VEXA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version (also in CMakeLists.txt's project(); the build
 * refuses to configure when the two differ). */
#define VEXA_VERSION_MAJOR 0
#define VEXA_VERSION_MINOR 1
#define VEXA_VERSION_PATCH 0

/*
 * On Windows the functions are exported by vexa.dll and imported by hosts
 * that define VEXA_SHARED (the CMake package and the SDK's notes do so);
 * a host linking the static library leaves it undefined. On 32-bit x86
 * they use the __cdecl convention whatever the host compiles with
 * (/Gz, /Gr, -mrtd), under the plain names of vexa.def.
 */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#  define VEXA_CALLCONV __cdecl
#else
#  define VEXA_CALLCONV
#endif
#if defined(_WIN32)
#  if defined(VEXA_BUILDING_LIBRARY)
#    define VEXA_API __declspec(dllexport) VEXA_CALLCONV
#  elif defined(VEXA_SHARED)
#    define VEXA_API __declspec(dllimport) VEXA_CALLCONV
#  else
#    define VEXA_API VEXA_CALLCONV
#  endif
#elif defined(__GNUC__) && defined(VEXA_BUILDING_LIBRARY)
#  define VEXA_API __attribute__((visibility("default")))
#else
#  define VEXA_API
#endif

/* ---- Result codes ------------------------------------------------------ */

#define VEXA_OK                   0
#define VEXA_ERR_INVALID_ARG      ((int32_t)0x80000001) /* argument outside its set or range */
#define VEXA_ERR_NO_MEMORY        ((int32_t)0x80000003) /* the instance block could not be allocated */
#define VEXA_ERR_NULL_POINTER     ((int32_t)0x80000004) /* a required pointer is null */
#define VEXA_ERR_RESET_FAILED     ((int32_t)0x80000005) /* reserved: stopping the core failed */
#define VEXA_ERR_NOT_INITIALISED  ((int32_t)0x80000006) /* the instance holds no initialisation:
                                                          vexaInit never succeeded, or the last
                                                          vexaInit (or vexaReset) failed */
#define VEXA_ERR_BUFFER_OVERRUN   ((int32_t)0x80000009) /* the frame needs more bytes than given;
                                                          nothing changed: call again with them */
#define VEXA_ERR_INVALID_VALUE    ((int32_t)0x8000000A) /* a field holds a reserved value (M/S
                                                          mask 3, section codebook 12) */
#define VEXA_ERR_OUT_OF_RANGE     ((int32_t)0x8000000C) /* a field is outside what the tables allow */
#define VEXA_ERR_UNSUPPORTED      ((int32_t)0x8000000D) /* prediction or gain control (not AAC LC) */
#define VEXA_ERR_SYNTAX           (-1)                  /* fill element unreadable, DRC data, or a
                                                          block running past the end of its ADTS
                                                          frame */
#define VEXA_ERR_COUPLING         (-2)                  /* coupling channel element */
#define VEXA_ERR_CONFIG           (-3)                  /* ADIF header or program configuration
                                                          unreadable, or a reserved sampling
                                                          index in an ADIF header */
#define VEXA_ERR_HEADER           (-4)                  /* ADTS header invalid (profile, sampling
                                                          index, frame length), or no syncword
                                                          where an ADTS frame must begin */

/* ---- Frame results of vexaMain ---------------------------------------- */

#define VEXA_DECODE_NO_OUTPUT     0 /* no samples to output (see vexaMain) */
#define VEXA_DECODE_FIRST_FRAME   1 /* first frame since initialisation, decoded */
#define VEXA_DECODE_NEXT_FRAME    2 /* a later frame, decoded */

/*
 * Names of results, for messages ("VEXA_ERR_HEADER", ...). 0 means two
 * things: VEXA_OK from every function but vexaMain, VEXA_DECODE_NO_OUTPUT
 * from vexaMain. vexa_result_name names 0 as VEXA_OK;
 * vexa_frame_result_name, for the results of vexaMain, as
 * VEXA_DECODE_NO_OUTPUT. Both name every other code alike.
 */
static inline const char *vexa_result_name(int32_t result)
{
    switch (result) {
    case VEXA_OK:                  return "VEXA_OK";
    case VEXA_DECODE_FIRST_FRAME:  return "VEXA_DECODE_FIRST_FRAME";
    case VEXA_DECODE_NEXT_FRAME:   return "VEXA_DECODE_NEXT_FRAME";
    case VEXA_ERR_INVALID_ARG:     return "VEXA_ERR_INVALID_ARG";
    case VEXA_ERR_NO_MEMORY:       return "VEXA_ERR_NO_MEMORY";
    case VEXA_ERR_NULL_POINTER:    return "VEXA_ERR_NULL_POINTER";
    case VEXA_ERR_RESET_FAILED:    return "VEXA_ERR_RESET_FAILED";
    case VEXA_ERR_NOT_INITIALISED: return "VEXA_ERR_NOT_INITIALISED";
    case VEXA_ERR_BUFFER_OVERRUN:  return "VEXA_ERR_BUFFER_OVERRUN";
    case VEXA_ERR_INVALID_VALUE:   return "VEXA_ERR_INVALID_VALUE";
    case VEXA_ERR_OUT_OF_RANGE:    return "VEXA_ERR_OUT_OF_RANGE";
    case VEXA_ERR_UNSUPPORTED:     return "VEXA_ERR_UNSUPPORTED";
    case VEXA_ERR_SYNTAX:          return "VEXA_ERR_SYNTAX";
    case VEXA_ERR_COUPLING:        return "VEXA_ERR_COUPLING";
    case VEXA_ERR_CONFIG:          return "VEXA_ERR_CONFIG";
    case VEXA_ERR_HEADER:          return "VEXA_ERR_HEADER";
    default:                       return "unknown result";
    }
}

static inline const char *vexa_frame_result_name(int32_t result)
{
    return result == VEXA_DECODE_NO_OUTPUT ? "VEXA_DECODE_NO_OUTPUT" : vexa_result_name(result);
}

/* ---- Limits ------------------------------------------------------------ */

#define VEXA_MAX_CHANNELS      64
#define VEXA_MAX_INPUT_SIZE    196612 /* bytes accepted by vexaInit/vexaMain */
#define VEXA_MAX_OUTPUT_SIZE   196608 /* 64 channels x 1024 x 3 bytes */
#define VEXA_MAX_PCE_BIN_SIZE  320    /* vexaSetPCEBin accepts at most this */
#define VEXA_PCE_BIN_ROOM      305    /* vexaGetPCEBin writes at most this */

/* ---- Types ------------------------------------------------------------- */

/* The decoder instance: opaque, created by vexaCreateInstance. */
typedef struct DecoderInstance DecoderInstance;

/*
 * The program configuration element (ISO/IEC 14496-3, program_config_element)
 * in unpacked form: 221 little-endian 32-bit words, one per syntax field,
 * then the comment bytes. It is also the decoder's working configuration:
 * its sampling_frequency_index selects the band tables, and its matrix
 * mixdown fields drive the downmix.
 */
typedef struct PceRecord {
    int32_t element_instance_tag;          /* word 0, 4 bits */
    int32_t object_type;                   /* word 1, 2 bits: 1 = AAC LC */
    int32_t sampling_frequency_index;      /* word 2, 0..11 */
    int32_t num_front_channel_elements;    /* word 3, 0..15 */
    int32_t num_side_channel_elements;     /* word 4, 0..15 */
    int32_t num_back_channel_elements;     /* word 5, 0..15 */
    int32_t num_lfe_channel_elements;      /* word 6, 0..3 */
    int32_t num_assoc_data_elements;       /* word 7, 0..7 */
    int32_t num_valid_cc_elements;         /* word 8, 0..15 */
    int32_t mono_mixdown_present;          /* word 9, 1 bit */
    int32_t mono_mixdown_element_number;   /* word 10, 4 bits */
    int32_t stereo_mixdown_present;        /* word 11, 1 bit */
    int32_t stereo_mixdown_element_number; /* word 12, 4 bits */
    int32_t matrix_mixdown_idx_present;    /* word 13, 1 bit */
    int32_t matrix_mixdown_idx;            /* word 14, 2 bits */
    int32_t pseudo_surround_enable;        /* word 15, 1 bit */
    int32_t front_element_is_cpe[16];      /* words 16..31 */
    int32_t front_element_tag_select[16];  /* words 32..47 */
    int32_t side_element_is_cpe[16];       /* words 48..63 */
    int32_t side_element_tag_select[16];   /* words 64..79 */
    int32_t back_element_is_cpe[16];       /* words 80..95 */
    int32_t back_element_tag_select[16];   /* words 96..111 */
    int32_t lfe_element_tag_select[4];     /* words 112..115 */
    int32_t assoc_data_element_tag_select[8]; /* words 116..123 */
    int32_t cc_element_is_ind_sw[16];      /* words 124..139 */
    int32_t valid_cc_element_tag_select[16]; /* words 140..155 */
    int32_t comment_field_bytes;           /* word 156, 0..255 */
    uint8_t comment_field_data[256];       /* words 157..220; a 0 follows the comment */
} PceRecord;

#if defined(__cplusplus)
static_assert(sizeof(PceRecord) == 884, "PceRecord is 221 words");
static_assert(offsetof(PceRecord, front_element_is_cpe) == 16 * 4, "word 16");
static_assert(offsetof(PceRecord, valid_cc_element_tag_select) == 140 * 4, "word 140");
static_assert(offsetof(PceRecord, comment_field_bytes) == 156 * 4, "word 156");
static_assert(offsetof(PceRecord, comment_field_data) == 628, "byte 628");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(PceRecord) == 884, "PceRecord is 221 words");
_Static_assert(offsetof(PceRecord, front_element_is_cpe) == 16 * 4, "word 16");
_Static_assert(offsetof(PceRecord, valid_cc_element_tag_select) == 140 * 4, "word 140");
_Static_assert(offsetof(PceRecord, comment_field_bytes) == 156 * 4, "word 156");
_Static_assert(offsetof(PceRecord, comment_field_data) == 628, "byte 628");
#endif

/* ---- Instance lifecycle ------------------------------------------------ */

/*
 * Allocates a new, cleared instance and stores it in *handle_out (null when
 * the allocation failed). The instance must be initialised with vexaInit
 * before any other call but vexaReleaseInstance, vexaSetInfo and vexaGetInfo.
 * Results: 0, VEXA_ERR_NULL_POINTER (handle_out null), VEXA_ERR_NO_MEMORY.
 */
VEXA_API int32_t vexaCreateInstance(DecoderInstance **handle_out);

/*
 * Frees the instance *handle and sets *handle to null.
 * Results: 0, VEXA_ERR_NULL_POINTER (handle or *handle null).
 */
VEXA_API int32_t vexaReleaseInstance(DecoderInstance **handle);

/*
 * Configures the instance and initialises the decoder.
 *   channels         in/out: 0..64 output channels; 0 counts the channels of
 *                    the first frame in header_data. Returns the final count
 *                    (1 or 2 when a 5/6-channel stream is mixed down).
 *   bits_per_sample  in/out: 16, 20 or 24 (never changed).
 *   sample_rate      in/out: 8000..96000 Hz; a header found overrides it.
 *   adif_flag        in/out: -1 detect, 0 no ADIF header, 1 ADIF header.
 *   adts_flag        in/out: -1 detect, 0 no ADTS headers, 1 ADTS headers.
 *   header_data      may be null: the stream's first bytes (an ADIF header,
 *                    or an ADTS or raw frame), header_size bytes (0..196612).
 *   use_external_pce 0 or 1: 1 leaves the stream's PCEs unparsed; the record
 *                    is the one the host installs with vexaSetPCE(Bin).
 *   enable_simd      0 or 1: 1 uses the SSE path when the processor has SSE.
 *   downmix_mode     0 none, 1 mono, 2 stereo (5- and 6-channel streams only).
 *   channel_map_count 0..64 leading entries of channel_map (null when 0):
 *                    interleave position of each output channel; entries
 *                    not given are the identity. The map of the final
 *                    channels must be a permutation of 0..channels-1 (every
 *                    position written by exactly one channel).
 * The channel count of an ADIF header is that of its last program
 * configuration element: front, side, back and LFE channels (coupling
 * channel elements are no output channels). Counting the channels of an
 * ADTS or raw stream (channels 0) parses the first frame, which must be
 * whole in header_data.
 * A call refused by an argument check changes nothing. Any other failure
 * leaves the five in/out variables as they were and the instance
 * uninitialised, whatever it was before: vexaMain, vexaReset and the PCE
 * functions then return VEXA_ERR_NOT_INITIALISED until a vexaInit succeeds.
 * Results: 0; VEXA_ERR_NULL_POINTER, VEXA_ERR_INVALID_ARG (argument checks,
 * no channel count found, a channel map that is not a permutation);
 * VEXA_ERR_CONFIG (ADIF header unreadable); VEXA_ERR_HEADER (ADTS header
 * invalid, including sampling index 12..15); any negative frame result of
 * the channel-count probe.
 */
VEXA_API int32_t vexaInit(DecoderInstance *instance, int32_t *channels,
                          int32_t *bits_per_sample, int32_t *sample_rate,
                          int32_t *adif_flag, int32_t *adts_flag,
                          const uint8_t *header_data, int32_t header_size,
                          int32_t use_external_pce, int32_t enable_simd,
                          int32_t downmix_mode, int32_t channel_map_count,
                          const int32_t *channel_map);

/*
 * Stops the decoder core. The instance keeps its state and can be
 * initialised again or released.
 * Results: 0, VEXA_ERR_NULL_POINTER.
 */
VEXA_API int32_t vexaExit(DecoderInstance *instance);

/*
 * Initialises the decoder again from the configuration of the last
 * successful vexaInit or vexaReset, without header bytes. A stream that
 * vexaInit mixed down keeps being mixed down. The instance then decodes
 * exactly as a new instance given that configuration.
 * Results: 0, VEXA_ERR_NULL_POINTER, VEXA_ERR_NOT_INITIALISED (no vexaInit
 * has succeeded on this instance, or the last one failed),
 * VEXA_ERR_INVALID_ARG, or another negative result of the initialisation
 * (which leaves the instance uninitialised).
 */
VEXA_API int32_t vexaReset(DecoderInstance *instance);

/*
 * Sets / reads the four buffer-size values, in this order: input buffer
 * size, output buffer size, input size, output size. After initialisation
 * they are channels x 3072, one PCM frame in bytes, channels x 768, one PCM
 * frame in bytes; after vexaMain the 3rd and 4th are the bytes that call
 * consumed and wrote. Neither function touches the decoder core.
 * Results: 0, VEXA_ERR_NULL_POINTER (any pointer null).
 */
VEXA_API int32_t vexaSetInfo(DecoderInstance *instance,
                             const int32_t *input_buffer_size,
                             const int32_t *output_buffer_size,
                             const int32_t *input_size,
                             const int32_t *output_size);
VEXA_API int32_t vexaGetInfo(DecoderInstance *instance,
                             int32_t *input_buffer_size,
                             int32_t *output_buffer_size,
                             int32_t *input_size, int32_t *output_size);

/* ---- Decoding ----------------------------------------------------------- */

/*
 * Decodes one frame (an ADIF header may precede the first frame; an ADTS
 * frame with several raw data blocks takes one call per block).
 *   input_data/input_size  the frame's bytes, 0..196612 (0: empty input).
 *                          On a stream with ADTS headers every call but
 *                          those for the later blocks of a frame must start
 *                          with a syncword, and the whole frame
 *                          (aac_frame_length bytes) must be given.
 *   consumed               out: the bytes the frame took. For an ADTS frame
 *                          of one raw data block, aac_frame_length (bytes
 *                          after the block included). A frame of several
 *                          blocks takes one call per block: each call
 *                          consumes its block (and its CRC word), the last
 *                          the rest of the frame, so that the calls consume
 *                          aac_frame_length together and a host that moves
 *                          on by *consumed is at the next frame; a protected
 *                          frame's blocks are found by its block positions.
 *                          Raw and ADIF streams: the bytes up to the end of
 *                          the block.
 *   output_data/output_size PCM destination and its capacity in bytes,
 *                          at least one PCM frame (bytes per sample x
 *                          channels x 1024) and at most 196608.
 *   written                out: the PCM bytes written.
 *   parse_only             0 or 1: 1 parses without synthesis; the output
 *                          then repeats the last synthesised frame.
 * An output channel whose slot the frame does not fill (a mono frame on a
 * stereo stream, a block of END alone) gives what a zero spectrum would:
 * the overlap its last frame left, then silence.
 * Results: VEXA_DECODE_NEXT_FRAME, VEXA_DECODE_FIRST_FRAME (a PCM frame was
 * written), VEXA_DECODE_NO_OUTPUT (nothing written; after an empty input
 * every later call until the next initialisation reports this), or a
 * negative code: VEXA_ERR_NULL_POINTER, VEXA_ERR_INVALID_ARG (argument
 * checks, output capacity below one frame), VEXA_ERR_NOT_INITIALISED, or a
 * failure of the frame (VEXA_ERR_BUFFER_OVERRUN when the frame needs more
 * bytes than given, VEXA_ERR_HEADER, VEXA_ERR_CONFIG, VEXA_ERR_SYNTAX,
 * VEXA_ERR_COUPLING, VEXA_ERR_INVALID_VALUE, VEXA_ERR_OUT_OF_RANGE,
 * VEXA_ERR_UNSUPPORTED). After a failure *consumed and *written repeat
 * input_size and output_size and the output buffer is untouched.
 * VEXA_ERR_BUFFER_OVERRUN means "give me more bytes": the frame runs past
 * the bytes given (for ADTS: fewer bytes than its aac_frame_length or its
 * header, found before anything is parsed), and the call changed nothing,
 * not even the frame count: the same call with more bytes decodes the frame
 * as if the short call had not been made. A frame that fails otherwise
 * counts as a call, but leaves the program configuration and every other
 * lasting state as it was: a damaged header, a reserved value or a frame
 * parsed before never decides what a later frame outputs. A frame of
 * several ADTS blocks that fails is given up: the next call starts a frame.
 */
VEXA_API int32_t vexaMain(DecoderInstance *instance, const uint8_t *input_data,
                          int32_t input_size, int32_t *consumed,
                          uint8_t *output_data, int32_t output_size,
                          int32_t *written, int32_t parse_only);

/* ---- Program configuration --------------------------------------------- */

/*
 * Replaces the decoder's program configuration record. A record whose
 * counts exceed their arrays or whose fields exceed their bit widths is
 * refused. The next vexaInit or vexaReset replaces the record again.
 * Results: 0, VEXA_ERR_NULL_POINTER, VEXA_ERR_NOT_INITIALISED,
 * VEXA_ERR_INVALID_ARG.
 */
VEXA_API int32_t vexaSetPCE(DecoderInstance *instance, const PceRecord *pce);

/* Copies the decoder's program configuration record out.
 * Results: 0, VEXA_ERR_NULL_POINTER, VEXA_ERR_NOT_INITIALISED. */
VEXA_API int32_t vexaGetPCE(DecoderInstance *instance, PceRecord *pce);

/*
 * Parses *length bytes of program_config_element syntax (starting with
 * element_instance_tag, no id_syn_ele) into the decoder's record. Fields the
 * bytes do not carry keep their values. At most 320 bytes; a length of 0 or
 * less parses an all-zero element.
 * Results: 0, VEXA_ERR_NULL_POINTER (instance, data or length null),
 * VEXA_ERR_NOT_INITIALISED, VEXA_ERR_INVALID_ARG (length above 320).
 */
VEXA_API int32_t vexaSetPCEBin(DecoderInstance *instance, const uint8_t *data,
                               const int32_t *length);

/*
 * Encodes the decoder's record as program_config_element bytes into data
 * (room for up to 305 bytes) and stores their count in *length.
 * Results: 0, VEXA_ERR_NULL_POINTER, VEXA_ERR_NOT_INITIALISED.
 */
VEXA_API int32_t vexaGetPCEBin(DecoderInstance *instance, uint8_t *data,
                               int32_t *length);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VEXA_H */
