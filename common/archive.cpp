// The archive "tovan.dat": reader (directory in memory, file mapped read-only, entries decoded
// from the mapping into new buffers) and writer (entries streamed to a temporary file, then
// the sorted directory and the entries copied into the final file).
//
// The reader does not trust the file: an entry whose record or data lies outside the mapped
// file, whose tag is not "DMK" or whose method is unknown is treated as missing.
#include "common/archive.h"

#include <cerrno>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/names.h"
#include "platform/plat.h"

static const char ARC_SIGNATURE[8] = {'Q', 'V', 'R', 'D', 'A', 'T', 'A', 0};
static const char ARC_TAG[4] = {'D', 'M', 'K', 0};
enum {
  ARC_PATH_SIZE = 1024,
  ARC_MAX_PROBES = 16,
  ARC_COPY_CHUNK = 1048576,
  // A method-1 stream gives at most 144 bytes for each 17 it takes; a larger decoded length
  // is a damaged header and is refused before anything is allocated.
  ARC_MAX_EXPANSION = 9,
};

// ---- Reader state: one archive, from start-up to exit ---------------------------------------
static char g_arc_folder[ARC_PATH_SIZE];
static char g_arc_name[ARC_PATH_SIZE];
static ArcRecord *g_arc_dir;
static int g_arc_count;
static PlatMapping g_arc_map = {nullptr, 0, -1};

static void Arc_FreeDirectory(void) {
  free(g_arc_dir);
  g_arc_dir = nullptr;
  g_arc_count = 0;
}

// folder + name into out; 0 when it does not fit.
static int Arc_Path(char *out, size_t cap) {
  int n = snprintf(out, cap, "%s%s", g_arc_folder, g_arc_name);
  return n >= 0 && (size_t)n < cap;
}

void Arc_ReadDirectory(const char *folder, const char *name) {
  Arc_FreeDirectory();
  if (!folder) folder = "";
  if (!name) name = "";
  size_t flen = strlen(folder);
  int need_slash = flen == 0 || folder[flen - 1] != '/';
  int n = snprintf(g_arc_folder, sizeof g_arc_folder, "%s%s", folder, need_slash ? "/" : "");
  int m = snprintf(g_arc_name, sizeof g_arc_name, "%s", name);
  char path[ARC_PATH_SIZE * 2];
  if (n < 0 || (size_t)n >= sizeof g_arc_folder || m < 0 || (size_t)m >= sizeof g_arc_name ||
      !Arc_Path(path, sizeof path)) {
    g_arc_folder[0] = g_arc_name[0] = 0;
    return;
  }
  FILE *f = Plat_FOpen(path, "rb");
  if (!f) return;
  uint8_t header[ARC_HEADER_SIZE];
  int32_t count = 0;
  if (fread(header, 1, sizeof header, f) == sizeof header &&
      strcmp((const char *)header, ARC_SIGNATURE) == 0) {
    memcpy(&count, header + 8, 4);
  }
  // A count the file cannot hold is a damaged header: refuse it before allocating.
  long file_size = -1;
  if (count > 0 && fseek(f, 0, SEEK_END) == 0) file_size = ftell(f);
  if (count > 0 && (file_size < 0 || fseek(f, ARC_HEADER_SIZE, SEEK_SET) != 0 ||
                    (uint64_t)count * ARC_RECORD_SIZE > (uint64_t)file_size - ARC_HEADER_SIZE))
    count = 0;
  if (count > 0) {
    g_arc_dir = (ArcRecord *)malloc((size_t)count * ARC_RECORD_SIZE);
    if (g_arc_dir && fread(g_arc_dir, ARC_RECORD_SIZE, (size_t)count, f) == (size_t)count) {
      g_arc_count = count;
      for (int i = 0; i < count; i++) g_arc_dir[i].name[ARC_NAME_SIZE - 1] = 0;
    } else {
      Arc_FreeDirectory();
    }
  }
  fclose(f);
}

int ArcFile_Open(void) {
  Arc_Close();
  char path[ARC_PATH_SIZE * 2];
  if (!g_arc_name[0] || !Arc_Path(path, sizeof path)) return 0;
  if (!Plat_MapFile(path, &g_arc_map)) return 0;
  if (!g_arc_map.data) {  // an empty file has no view
    Plat_UnmapFile(&g_arc_map);
    return 0;
  }
  return 1;
}

void Arc_Close(void) { Plat_UnmapFile(&g_arc_map); }

int Arc_EntryCount(void) { return g_arc_count; }

const ArcRecord *Arc_GetRecord(int index) {
  if (index < 0 || index >= g_arc_count) return nullptr;
  return &g_arc_dir[index];
}

int Arc_GetEntryHeader(int index, ArcEntryHeader *out) {
  const ArcRecord *rec = Arc_GetRecord(index);
  if (!rec || !g_arc_map.data) return 0;
  uint64_t size = g_arc_map.size;
  uint64_t off = rec->offset;
  if (rec->size < ARC_ENTRY_HEADER_SIZE || off + rec->size > size) return 0;
  ArcEntryHeader h;
  memcpy(&h, g_arc_map.data + off, sizeof h);
  if (strncmp(h.tag, ARC_TAG, sizeof h.tag) != 0) return 0;
  uint64_t data_len;
  if (h.method == ARC_METHOD_STORED) {
    data_len = h.decoded_len;
  } else if (h.method == ARC_METHOD_LZSS) {
    data_len = h.stored_len;
    if ((uint64_t)h.decoded_len > (uint64_t)h.stored_len * ARC_MAX_EXPANSION) return 0;
  } else {
    return 0;
  }
  if (off + ARC_ENTRY_HEADER_SIZE + data_len > size) return 0;
  *out = h;
  return 1;
}

uint8_t *Arc_LoadIndex(int index, uint32_t *out_len) {
  if (out_len) *out_len = 0;
  ArcEntryHeader h;
  if (!Arc_GetEntryHeader(index, &h)) return nullptr;
  // A zero-length entry still gets a buffer, so that null always means missing.
  uint8_t *buf = (uint8_t *)malloc(h.decoded_len ? h.decoded_len : 1);
  if (!buf) return nullptr;
  const uint8_t *data = g_arc_map.data + g_arc_dir[index].offset + ARC_ENTRY_HEADER_SIZE;
  if (h.method == ARC_METHOD_STORED) {
    memcpy(buf, data, h.decoded_len);
  } else if (!Arc_Decode(data, h.stored_len, buf, h.decoded_len)) {
    free(buf);
    return nullptr;
  }
  if (out_len) *out_len = h.decoded_len;
  return buf;
}

uint8_t *Arc_Load(const char *name, uint32_t *out_len) {
  if (out_len) *out_len = 0;
  if (g_arc_count <= 0 || !name) return nullptr;
  char key[ARC_NAME_SIZE];
  strncpy(key, name, sizeof key);
  key[ARC_NAME_SIZE - 1] = 0;
  int lo = 0, hi = g_arc_count;
  for (int probe = 0; probe < ARC_MAX_PROBES; probe++) {
    int mid = (int)(((unsigned)lo + (unsigned)hi) / 2);
    int c = strcmp(key, g_arc_dir[mid].name);
    if (c == 0) return Arc_LoadIndex(mid, out_len);
    if (c < 0) hi = mid;
    else lo = mid;
  }
  return nullptr;
}

// ---- Writer state: one archive being built -------------------------------------------------
// The entries go to the scratch file "<folder>__tmp.dmk" (created afresh, never through a
// link planted under that name); the final file is written beside its target and renamed over
// it only when complete, so a failed or stopped write leaves the previous archive as it was.
static FILE *g_w_file;
static char g_w_tmp_path[ARC_PATH_SIZE];
static ArcRecord *g_w_dir;
static int g_w_count;
static uint64_t g_w_pos;  // bytes of entries written to the temporary file
static int g_w_failed;    // a write to the temporary file failed: the archive is not finished
// Names added so far, by hash (open addressing, ARC_NAME_SLOTS slots of record indexes, -1 =
// free), so a repeated name is found without a scan of the directory.
enum { ARC_NAME_SLOTS = 2 * ARC_MAX_ENTRIES };
static int32_t *g_w_names;
// Offsets are 32-bit; with the header and a full directory in front, entries end below this.
static const uint64_t ARC_MAX_DATA =
    0xFFFFFFFFull - ARC_HEADER_SIZE - (uint64_t)ARC_RECORD_SIZE * ARC_MAX_ENTRIES;

static void Arc_DropWriter(void) {
  if (g_w_file) {
    fclose(g_w_file);
    Plat_Remove(g_w_tmp_path);
  }
  g_w_file = nullptr;
  free(g_w_dir);
  g_w_dir = nullptr;
  free(g_w_names);
  g_w_names = nullptr;
  g_w_count = 0;
  g_w_pos = 0;
  g_w_failed = 0;
}

void Arc_AbortWrite(void) { Arc_DropWriter(); }

int Arc_BeginWrite(const char *out_folder) {
  Arc_DropWriter();
  if (!out_folder) return 0;
  int n = snprintf(g_w_tmp_path, sizeof g_w_tmp_path, "%s__tmp.dmk", out_folder);
  if (n < 0 || (size_t)n >= sizeof g_w_tmp_path) return 0;
  g_w_dir = (ArcRecord *)malloc((size_t)ARC_MAX_ENTRIES * sizeof(ArcRecord));
  g_w_names = (int32_t *)malloc((size_t)ARC_NAME_SLOTS * sizeof(int32_t));
  if (!g_w_dir || !g_w_names) {
    Arc_DropWriter();
    return 0;
  }
  memset(g_w_names, 0xFF, (size_t)ARC_NAME_SLOTS * sizeof(int32_t));
  g_w_file = Plat_FOpenScratch(g_w_tmp_path);  // read back by Arc_FinishWrite
  if (!g_w_file) {
    int err = errno;  // the caller tells the reader why
    Arc_DropWriter();
    errno = err;
    return 0;
  }
  return 1;
}

static void Arc_Put32(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// FNV-1a over the stored (upper-cased, cut) name.
static uint32_t Arc_NameHash(const char *name) {
  uint32_t h = 2166136261u;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++) h = (h ^ *p) * 16777619u;
  return h;
}

// The hash slot holding name, or the free slot where it would go.
static int32_t *Arc_NameSlot(const char *stored) {
  uint32_t i = Arc_NameHash(stored) & (ARC_NAME_SLOTS - 1);
  while (g_w_names[i] >= 0 && strcmp(g_w_dir[g_w_names[i]].name, stored) != 0)
    i = (i + 1) & (ARC_NAME_SLOTS - 1);
  return &g_w_names[i];
}

int Arc_HasEntry(const char *name) {
  if (!g_w_file || !name) return 0;
  char stored[ARC_NAME_SIZE];
  Name_UpperCopy(stored, name, ARC_NAME_SIZE);
  return *Arc_NameSlot(stored) >= 0;
}

int Arc_WriteFailed(void) { return g_w_failed; }

int Arc_AddEntry(const char *name, const uint8_t *data, int32_t len, int compress) {
  if (!g_w_file || !name || len < 0 || (len > 0 && !data)) return 0;
  if (g_w_count >= ARC_MAX_ENTRIES) return 0;
  uint8_t *packed = nullptr;
  const uint8_t *stored = data;
  int32_t stored_len = len;
  if (compress) {
    stored_len = Lzss_Compress(data, len, &packed);
    if (stored_len <= 0) return 0;
    stored = packed;
  }
  int ok = g_w_pos + ARC_ENTRY_HEADER_SIZE + (uint64_t)stored_len <= ARC_MAX_DATA;
  uint8_t header[ARC_ENTRY_HEADER_SIZE];
  memcpy(header, ARC_TAG, 4);
  Arc_Put32(header + 4, compress ? ARC_METHOD_LZSS : ARC_METHOD_STORED);
  Arc_Put32(header + 8, (uint32_t)len);
  Arc_Put32(header + 12, (uint32_t)stored_len);
  ok = ok && fwrite(header, 1, sizeof header, g_w_file) == sizeof header &&
       fwrite(stored, 1, (size_t)stored_len, g_w_file) == (size_t)stored_len;
  free(packed);
  if (!ok) {
    // Back to the end of the last good entry, so that the entries stay without gaps; the
    // archive lacks this entry now, so it is not finished over the previous one.
    if (g_w_pos + ARC_ENTRY_HEADER_SIZE + (uint64_t)stored_len <= ARC_MAX_DATA) g_w_failed = 1;
    fseek(g_w_file, (long)g_w_pos, SEEK_SET);
    return 0;
  }
  ArcRecord *rec = &g_w_dir[g_w_count];
  memset(rec, 0, sizeof *rec);
  Name_UpperCopy(rec->name, name, ARC_NAME_SIZE);
  int32_t *slot = Arc_NameSlot(rec->name);
  if (*slot < 0) *slot = g_w_count;  // a repeated name keeps finding its first entry
  g_w_count++;
  rec->offset = (uint32_t)g_w_pos;
  rec->size = (uint32_t)stored_len + ARC_ENTRY_HEADER_SIZE;
  g_w_pos += ARC_ENTRY_HEADER_SIZE + (uint64_t)stored_len;
  return 1;
}

// Ascending unsigned-byte order of names; equal names keep the order they were added in (as
// a bubble sort would), which their rising offsets tell.
static int Arc_CompareRecords(const void *a, const void *b) {
  const ArcRecord *x = (const ArcRecord *)a, *y = (const ArcRecord *)b;
  int c = strcmp(x->name, y->name);
  if (c) return c;
  return x->offset < y->offset ? -1 : x->offset > y->offset;
}

// Copies the temporary file's entries after the directory, 1 MiB at a time, yielding 1 ms
// after each full chunk.
static int Arc_CopyEntries(FILE *to) {
  if (fflush(g_w_file) != 0 || fseek(g_w_file, 0, SEEK_SET) != 0) return 0;
  uint8_t *chunk = (uint8_t *)malloc(ARC_COPY_CHUNK);
  if (!chunk) return 0;
  uint64_t left = g_w_pos;
  int ok = 1;
  while (ok && left > 0) {
    size_t n = left < ARC_COPY_CHUNK ? (size_t)left : (size_t)ARC_COPY_CHUNK;
    ok = fread(chunk, 1, n, g_w_file) == n && fwrite(chunk, 1, n, to) == n;
    left -= n;
    if (ok && n == ARC_COPY_CHUNK) Plat_Sleep(1);
  }
  free(chunk);
  return ok;
}

int Arc_FinishWrite(const char *final_path) {
  if (!g_w_file || !final_path || g_w_failed) {
    Arc_DropWriter();
    return 0;
  }
  qsort(g_w_dir, (size_t)g_w_count, sizeof(ArcRecord), Arc_CompareRecords);
  uint32_t base = ARC_HEADER_SIZE + (uint32_t)g_w_count * ARC_RECORD_SIZE;
  for (int i = 0; i < g_w_count; i++) g_w_dir[i].offset += base;
  int ok = 0;
  PlatReplace r;
  FILE *to = Plat_ReplaceBegin(&r, final_path);
  if (to) {
    uint8_t header[ARC_HEADER_SIZE];
    memcpy(header, ARC_SIGNATURE, 8);
    Arc_Put32(header + 8, (uint32_t)g_w_count);
    ok = fwrite(header, 1, sizeof header, to) == sizeof header &&
         fwrite(g_w_dir, sizeof(ArcRecord), (size_t)g_w_count, to) == (size_t)g_w_count &&
         Arc_CopyEntries(to);
    // Only a complete archive replaces the previous one; otherwise that stays as it was.
    if (ok)
      ok = Plat_ReplaceCommit(&r);
    else
      Plat_ReplaceAbort(&r);
  }
  Arc_DropWriter();
  return ok;
}
