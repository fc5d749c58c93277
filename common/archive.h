// The resource archive "tovan.dat": a sorted directory of named entries, each stored plain or
// as a rotated LZSS stream. The player reads it (one archive open at a time, in globals); the
// converter writes it (one archive being built at a time).
#pragma once
#include <cstdint>

enum {
  ARC_HEADER_SIZE = 12,
  ARC_RECORD_SIZE = 40,
  ARC_NAME_SIZE = 32,
  ARC_ENTRY_HEADER_SIZE = 16,
  ARC_MAX_ENTRIES = 32768,  // every entry is found within 16 probes up to this count
};

// Directory record and entry header as stored (little-endian).
struct ArcRecord {
  char name[ARC_NAME_SIZE];  // zero-terminated, zero-padded, at most 31 bytes of text
  uint32_t offset;           // of the entry header, from the start of the file
  uint32_t size;             // entry header + stored bytes
};
struct ArcEntryHeader {
  char tag[4];  // "DMK" and a zero byte
  uint32_t method;  // ARC_METHOD_STORED or ARC_METHOD_LZSS
  uint32_t decoded_len;
  uint32_t stored_len;
};
static_assert(sizeof(ArcRecord) == ARC_RECORD_SIZE, "directory record is 40 bytes");
static_assert(sizeof(ArcEntryHeader) == ARC_ENTRY_HEADER_SIZE, "entry header is 16 bytes");
enum { ARC_METHOD_STORED = 0, ARC_METHOD_LZSS = 1 };

// ---- Reader ---------------------------------------------------------------------------------
// Reads the directory of folder + name (folder gets a "/" appended when it lacks one). Any
// failure leaves an empty directory and reports nothing.
void Arc_ReadDirectory(const char *folder, const char *name);
int ArcFile_Open(void);  // maps the archive read-only; 1 on success
void Arc_Close(void);    // unmaps; the directory stays
// A newly allocated (malloc) decoded copy of the entry, or null with *out_len = 0. The name is
// looked up exactly as given (callers upper-case it first).
uint8_t *Arc_Load(const char *name, uint32_t *out_len);
// Decodes a method-1 stream; 1 when exactly out_len bytes were produced.
int Arc_Decode(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len);
// The same, always without the SSSE3 copy that Arc_Decode takes where the processor has it:
// the path of older processors, kept callable so that tests compare the two.
int Arc_DecodePlain(const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t out_len);
int Arc_EntryCount(void);  // entries in the loaded directory
// Directory record i of the loaded directory (in directory order), or null outside the range.
const ArcRecord *Arc_GetRecord(int index);
// The entry header of record i when the entry is readable: it lies within the mapped file, has
// the "DMK" tag and a known method, and its data lies within the file. 1 when valid.
int Arc_GetEntryHeader(int index, ArcEntryHeader *out);
// Like Arc_Load, for record i (also reaches entries a name search would not find).
uint8_t *Arc_LoadIndex(int index, uint32_t *out_len);

// ---- Writer ---------------------------------------------------------------------------------
// Creates the scratch file out_folder + "__tmp.dmk" (whatever is at that name, a stale file or
// a planted link, is removed first and the file created exclusively); 0 on failure.
int Arc_BeginWrite(const char *out_folder);
// Adds an entry (compressed when compress is set). Returns 1 when added, 0 when left out
// (compression failed, a write failed, or the archive already holds ARC_MAX_ENTRIES).
int Arc_AddEntry(const char *name, const uint8_t *data, int32_t len, int compress);
// 1 when an entry of this name (upper-cased and cut to 31 bytes as stored) was added already.
int Arc_HasEntry(const char *name);
// 1 when a write to the temporary file failed since Arc_BeginWrite (a full disk): the archive
// then lacks an entry, and Arc_FinishWrite refuses to finish it.
int Arc_WriteFailed(void);
// Sorts the directory and writes final_path through a temporary file beside it, renamed over
// it only when complete (a failed write leaves the previous file untouched); deletes the
// scratch file. 1 on success.
int Arc_FinishWrite(const char *final_path);
// Gives up the archive being built: closes and deletes the temporary file, count 0.
void Arc_AbortWrite(void);
// Compresses len bytes into a new buffer (malloc, owned by the caller). Returns the stored
// length, or 0 on failure (len <= 0 or no memory).
int32_t Lzss_Compress(const uint8_t *in, int32_t len, uint8_t **out);
