// The calls of the MP3 encoder library GOGO.DLL as its users see them: the ten MPGE_ entry
// points, the setting ids, and the source description handed over with setting
// MPGE_SET_INPUT. The converter binds these by name at run time; nothing here is linked.
//
// One encoding at a time, process-wide:
//   MPGE_initializeWork, MPGE_setConfigure ..., MPGE_detectConfigure,
//   MPGE_processFrame until it returns non-zero, MPGE_closeCoder, MPGE_endCoder.
// Every call returns MPGE_OK (0) for success and a non-zero MPGE_ERR_ code otherwise;
// MPGE_processFrame returns MPGE_END_OF_STREAM once the whole input has been encoded.
#pragma once
#include <cstdint>

typedef uint32_t MpgeResult;

enum {
  MPGE_OK = 0,
  MPGE_END_OF_STREAM = 1,  // processFrame: the input ended and every frame was delivered
  MPGE_ERR_STATE = 2,      // a call out of order (no work, not configured, ...)
  MPGE_ERR_SETTING = 3,    // unknown setting id or a value it does not take
  MPGE_ERR_CONFIG = 4,     // detectConfigure: the settings do not make an encoding
  MPGE_ERR_MEMORY = 5,
  MPGE_ERR_ENCODE = 6,  // the encoder failed inside processFrame
};

// Input callback: fill len bytes of buf with PCM; return 0 while PCM came, 1 when none is
// left (the buffer is then ignored). Output callback: len bytes of MPEG audio at buf (buf null
// means nothing to write); return 0.
typedef int (*MpgeInputFn)(void *buf, uint32_t len);
typedef int (*MpgeOutputFn)(void *buf, uint32_t len);

// Source description for MPGE_SET_INPUT with MPGE_IO_CALLBACK. Lives in the caller's memory
// only for the set-up calls, so the callback is a real (64-bit) pointer here.
struct MpgeSource {
  MpgeInputFn input;
  uint32_t size;      // bytes of PCM when known, 0 = until the callback says the end
  uint32_t bits;      // bits per sample: 16
  uint32_t rate;      // samples per second of the source
  uint32_t channels;  // 1 or 2, interleaved
};

// Setting ids of MPGE_setConfigure (id, value, extra).
enum {
  MPGE_SET_INPUT = 1,       // value MPGE_IO_CALLBACK, extra = const MpgeSource *
  MPGE_SET_OUTPUT = 2,      // value MPGE_IO_CALLBACK, extra = MpgeOutputFn
  MPGE_SET_MODE = 3,        // value MPGE_MODE_MONO or MPGE_MODE_STEREO
  MPGE_SET_BITRATE = 4,     // value kbps (a bit rate of the output's MPEG version)
  MPGE_SET_OUT_RATE = 6,    // value samples per second of the output
  MPGE_SET_COPYRIGHT = 10,  // value 0 or 1: the frame header's copyright bit
  MPGE_SET_ORIGINAL = 11,   // value 0 or 1: the frame header's original bit
  MPGE_SET_CRC = 12,        // value 0 or 1: frames carry a CRC
  MPGE_SET_EMPHASIS = 13,   // value 0 (none), 1 (50/15 us) or 3 (CCITT J.17)
  MPGE_SET_INFO_TAG = 38,   // value 0 only: the output is bare frames, no leading info frame
  MPGE_SET_ID3 = 39,        // value 0 only: no ID3 tag before or after the frames
  MPGE_SET_QUALITY = 40,    // value 0 (default speed/quality) .. 9 (fastest)
};
enum { MPGE_IO_CALLBACK = 2 };
enum { MPGE_MODE_MONO = 0, MPGE_MODE_STEREO = 1 };

enum { MPGE_VERSION_TEXT_SIZE = 260 };

// Entry-point types, in the order the converter binds them.
typedef MpgeResult (*MpgeInitializeWorkFn)(void);
typedef MpgeResult (*MpgeSetConfigureFn)(uint32_t id, uint32_t value, const void *extra);
// Writes the current value of setting id into *out (a 32-bit value; the extra pointers of
// the input and output settings are not reported).
typedef MpgeResult (*MpgeGetConfigureFn)(uint32_t id, uint32_t *out);
typedef MpgeResult (*MpgeDetectConfigureFn)(void);
typedef MpgeResult (*MpgeProcessFrameFn)(void);
typedef MpgeResult (*MpgeCloseCoderFn)(void);
typedef MpgeResult (*MpgeEndCoderFn)(void);
// Frames encoded so far in the current encoding.
typedef MpgeResult (*MpgeGetUnitStatesFn)(uint32_t *frames);
// Encodes the whole input (processFrame until the end), then closes the coder.
typedef MpgeResult (*MpgeProcessTrackFn)(void);
// Fills the version code (non-zero) and a text of at most MPGE_VERSION_TEXT_SIZE bytes.
typedef MpgeResult (*MpgeGetVersionFn)(uint32_t *code, char *text);
