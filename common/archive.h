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
int Arc_EntryCount(void);  // entries in the loaded directory

// ---- Writer ---------------------------------------------------------------------------------
int Arc_BeginWrite(const char *out_folder);  // creates out_folder + "__tmp.dmk"; 0 on failure
// Adds an entry (compressed when compress is set). Returns 1 when added, 0 when left out
// (compression failed, a write failed, or the archive already holds ARC_MAX_ENTRIES).
int Arc_AddEntry(const char *name, const uint8_t *data, int32_t len, int compress);
// Sorts the directory, writes final_path and deletes the temporary file. 1 on success.
int Arc_FinishWrite(const char *final_path);
// Compresses len bytes into a new buffer (malloc, owned by the caller). Returns the stored
// length, or 0 on failure (len <= 0 or no memory).
int32_t Lzss_Compress(const uint8_t *in, int32_t len, uint8_t **out);
