// Stream source over mapped files, caller-owned memory and private copies. The handle keeps
// data, size and position; every read is bounded by size - position, every seek is clamped to
// 0..size, so no parser reading through a handle can leave its bytes.
#include "player/audio/stream.h"

#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

// In-memory handle (never stored): the mapping record replaces the file and mapping handles.
struct MemStream {
  int32_t kind;
  PlatMapping map;      // STREAM_MAPPED_FILE only
  const uint8_t *data;  // view, caller's block, or owned copy (STREAM_COPY)
  uint32_t size;
  uint32_t position;
};

enum { STREAM_SIZE_LIMIT = 0x7FFFFFFF };

static int Stream_PathFits(const char *path) {
  return path && path[0] && strlen(path) < STREAM_PATH_MAX;
}

static int Stream_OpenMapped(MemStream *s, const char *path) {
  if (!Stream_PathFits(path) || !Plat_MapFile(path, &s->map)) return 0;
  if (s->map.size > STREAM_SIZE_LIMIT) {
    Plat_UnmapFile(&s->map);
    return 0;
  }
  s->data = s->map.data;
  s->size = (uint32_t)s->map.size;
  return 1;
}

// Reads the whole file into a new buffer; the bytes read must equal the file's size.
static int Stream_CopyFile(MemStream *s, const char *path) {
  if (!Stream_PathFits(path)) return 0;
  FILE *f = Plat_FOpen(path, "rb");
  if (!f) return 0;
  long len = -1;
  if (fseek(f, 0, SEEK_END) == 0) len = ftell(f);
  if (len <= 0 || len > STREAM_SIZE_LIMIT || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return 0;
  }
  uint8_t *buf = (uint8_t *)malloc((size_t)len);
  size_t got = buf ? fread(buf, 1, (size_t)len, f) : 0;
  fclose(f);
  if (got != (size_t)len) {
    free(buf);
    return 0;
  }
  s->data = buf;
  s->size = (uint32_t)len;
  return 1;
}

static int Stream_CopyBlock(MemStream *s, const uint8_t *data, uint32_t size) {
  if (!data || size == 0 || size > STREAM_SIZE_LIMIT) return 0;
  uint8_t *buf = (uint8_t *)malloc(size);
  if (!buf) return 0;
  memcpy(buf, data, size);
  s->data = buf;
  s->size = size;
  return 1;
}

void *Stream_Open(const StreamDesc *desc, int channel) {
  (void)channel;
  if (!desc) return nullptr;
  MemStream *s = (MemStream *)calloc(1, sizeof(MemStream));
  if (!s) return nullptr;
  s->kind = desc->kind;
  s->map.fd = -1;
  int ok = 0;
  switch (desc->kind) {
    case STREAM_MAPPED_FILE:
      ok = Stream_OpenMapped(s, desc->path);
      break;
    case STREAM_MEMORY:
      ok = desc->data && desc->size > 0 && desc->size <= STREAM_SIZE_LIMIT;
      if (ok) {
        s->data = desc->data;
        s->size = desc->size;
      }
      break;
    case STREAM_COPY:
      ok = desc->path ? Stream_CopyFile(s, desc->path) : Stream_CopyBlock(s, desc->data, desc->size);
      break;
    default:
      break;
  }
  if (!ok) {
    free(s);
    return nullptr;
  }
  return s;
}

uint32_t Stream_Read(void *handle, void *dst, uint32_t count) {
  MemStream *s = (MemStream *)handle;
  if (!s || !dst) return 0;
  uint32_t n = s->size - s->position;
  if (count < n) n = count;
  if (n) memcpy(dst, s->data + s->position, n);
  s->position += n;
  return n;
}

int32_t Stream_Seek(void *handle, int32_t offset, int32_t origin) {
  MemStream *s = (MemStream *)handle;
  if (!s) return -1;
  int64_t target = offset;
  switch (origin & 0xFFFF) {
    case 1: target += s->position; break;
    case 2: target += s->size; break;
    default: break;
  }
  if (target < 0) target = 0;
  if (target > s->size) target = s->size;
  s->position = (uint32_t)target;
  return (int32_t)target;
}

void Stream_Close(void *handle) {
  MemStream *s = (MemStream *)handle;
  if (!s) return;
  if (s->kind == STREAM_MAPPED_FILE) Plat_UnmapFile(&s->map);
  if (s->kind == STREAM_COPY) free((void *)s->data);
  free(s);
}

const StreamOps g_stream_ops = {Stream_Open, Stream_Read, Stream_Seek, Stream_Close};
