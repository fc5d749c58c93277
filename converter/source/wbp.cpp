// Desktop archive reader. Header: entry count at 16, first-record offset at 20. Records lie
// one after another, each a 20-byte header (payload offset, payload length, name length at
// byte 9) followed by the name. Every record and payload is checked against the file size
// before it is read, so a damaged archive is refused instead of read past its end.
#include "converter/source/wbp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

// Process state: one table per archive number, from the source check to the end of a run.
static int g_wbp_count[WBP_ARCHIVES];
static uint32_t *g_wbp_table[WBP_ARCHIVES];

static uint32_t Wbp_U32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Opens path and measures it; 0 when it cannot be opened or measured.
static FILE *Wbp_Open(const char *path, uint64_t *size) {
  FILE *f = Plat_FOpen(path, "rb");
  if (!f) return nullptr;
  long end = -1;
  if (fseek(f, 0, SEEK_END) == 0) end = ftell(f);
  if (end < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  *size = (uint64_t)end;
  return f;
}

static int Wbp_ReadAt(FILE *f, uint64_t pos, void *buf, size_t len) {
  if (fseek(f, (long)pos, SEEK_SET) != 0) return 0;
  return fread(buf, 1, len, f) == len;
}

// Reads the record header at pos and checks that the record (header and name) lies inside
// the file and that the name-length byte is 0..127. Returns the name length or -1.
static int Wbp_ReadRecord(FILE *f, uint64_t size, uint64_t pos, uint8_t rec[WBP_RECORD_SIZE]) {
  if (pos + WBP_RECORD_SIZE > size) return -1;
  if (!Wbp_ReadAt(f, pos, rec, WBP_RECORD_SIZE)) return -1;
  int name_len = rec[9];
  if (name_len > WBP_NAME_MAX) return -1;  // negative as a signed byte: the walk would go back
  if (pos + WBP_RECORD_SIZE + (uint64_t)name_len > size) return -1;
  return name_len;
}

static void Wbp_FreeIndex(int n) {
  free(g_wbp_table[n]);
  g_wbp_table[n] = nullptr;
  g_wbp_count[n] = 0;
}

int Wbp_ReadIndex(const char *path, int n) {
  if (n < 0 || n >= WBP_ARCHIVES) return 0;
  Wbp_FreeIndex(n);
  uint64_t size = 0;
  FILE *f = Wbp_Open(path, &size);
  if (!f) return 0;
  uint8_t head[WBP_HEADER_SIZE];
  if (size < WBP_HEADER_SIZE || !Wbp_ReadAt(f, 0, head, sizeof head)) {
    fclose(f);
    return 0;
  }
  uint32_t count = Wbp_U32(head + 16);
  uint64_t pos = Wbp_U32(head + 20);
  // Every record takes at least 20 bytes of the file: a larger count cannot be real, and
  // refusing it here keeps the table allocation bounded by the file size.
  if (count == 0 || count > size / WBP_RECORD_SIZE) {
    fclose(f);
    return 0;
  }
  uint32_t *table = (uint32_t *)malloc((size_t)count * sizeof(uint32_t));
  if (!table) {
    fclose(f);
    return 0;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint8_t rec[WBP_RECORD_SIZE];
    int name_len = Wbp_ReadRecord(f, size, pos, rec);
    if (name_len < 0) {
      free(table);
      fclose(f);
      return 0;
    }
    table[i] = (uint32_t)pos;
    pos += WBP_RECORD_SIZE + (uint64_t)name_len;
  }
  fclose(f);
  g_wbp_table[n] = table;
  g_wbp_count[n] = (int)count;
  return (int)count;
}

int Wbp_ReadEntry(const char *path, int n, int i, char *name, uint8_t **out, uint32_t *out_len) {
  *out = nullptr;
  if (out_len) *out_len = 0;
  name[0] = 0;
  if (n < 0 || n >= WBP_ARCHIVES || i < 0 || i >= g_wbp_count[n]) return 0;
  uint64_t size = 0;
  FILE *f = Wbp_Open(path, &size);
  if (!f) return 0;
  uint8_t rec[WBP_RECORD_SIZE];
  uint64_t pos = g_wbp_table[n][i];
  // The file is read afresh, so the record is checked again: it may have changed since the
  // index was read.
  int name_len = Wbp_ReadRecord(f, size, pos, rec);
  if (name_len < 0 || !Wbp_ReadAt(f, pos + WBP_RECORD_SIZE, name, (size_t)name_len)) {
    name[0] = 0;
    fclose(f);
    return 0;
  }
  name[name_len] = 0;
  uint64_t data_pos = Wbp_U32(rec + 0);
  uint32_t data_len = Wbp_U32(rec + 4);
  if (data_pos > size || data_len > size - data_pos) {
    name[0] = 0;
    fclose(f);
    return 0;
  }
  // One byte more than needed so that an empty payload is still a block of its own.
  uint8_t *block = (uint8_t *)malloc((size_t)data_len + 1);
  if (!block || !Wbp_ReadAt(f, data_pos, block, data_len)) {
    free(block);
    name[0] = 0;
    fclose(f);
    return 0;
  }
  fclose(f);
  *out = block;
  if (out_len) *out_len = data_len;
  return 1;
}

void Wbp_FreeIndexes(void) {
  for (int n = 0; n < WBP_ARCHIVES; n++) Wbp_FreeIndex(n);
}

int Wbp_EntryCount(int n) {
  if (n < 0 || n >= WBP_ARCHIVES) return 0;
  return g_wbp_count[n];
}
