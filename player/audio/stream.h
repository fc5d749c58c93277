// Sound streams: the four-operation stream source through which the mixer reads every sound,
// over a mapped file, a memory block owned by the caller, or a private copy of either.
// Handles and descriptions hold host pointers, so they are in-memory records only (never
// stored in a file); their pointer fields are as wide as the host's pointers.
#pragma once
#include <cstdint>

enum {
  STREAM_MAPPED_FILE = 1,  // the file at path, mapped read-only and read in place
  STREAM_MEMORY = 2,       // data/size read in place; the caller keeps ownership
  STREAM_COPY = 3,         // the file at path, or else data/size, copied into the handle
};

enum { STREAM_PATH_MAX = 260 };

struct StreamDesc {
  int32_t kind;
  const char *path;     // zero-terminated Shift-JIS path, or null
  const uint8_t *data;  // or null
  uint32_t size;
};

typedef void *(*StreamOpenFn)(const StreamDesc *desc, int channel);
typedef uint32_t (*StreamReadFn)(void *handle, void *dst, uint32_t count);
typedef int32_t (*StreamSeekFn)(void *handle, int32_t offset, int32_t origin);  // 0 set, 1 cur, 2 end
typedef void (*StreamCloseFn)(void *handle);

struct StreamOps {
  StreamOpenFn open;
  StreamReadFn read;
  StreamSeekFn seek;
  StreamCloseFn close;
};

// The player's stream source. A handle never reaches past its data: reads stop at the end,
// seeks are clamped to 0..size. Sources larger than 2 GiB are refused so that every position
// fits the seek result.
void *Stream_Open(const StreamDesc *desc, int channel);
uint32_t Stream_Read(void *handle, void *dst, uint32_t count);
int32_t Stream_Seek(void *handle, int32_t offset, int32_t origin);
void Stream_Close(void *handle);

// The table of the four operations above, used for every sound of the player.
extern const StreamOps g_stream_ops;
