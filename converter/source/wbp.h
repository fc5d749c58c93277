// Desktop archives (".WBP"): the numbered data archives of the desktop edition. For each
// archive number 0 to 15 the reader keeps the entry count and a table of the file offsets of
// the entry records; an entry (its name and its payload) is read on request, opening and
// closing the file every time. Passes walk an archive from the first entry to the last.
#pragma once
#include <cstdint>

enum {
  WBP_ARCHIVES = 16,       // archive numbers 0..15
  WBP_HEADER_SIZE = 32,
  WBP_RECORD_SIZE = 20,    // record header; the name follows it directly
  WBP_NAME_MAX = 127,      // longest entry name in bytes
  WBP_NAME_SIZE = 128,     // name buffer: the longest name and its terminator
};

// Reads the record table of archive n (0..15) from path (Shift-JIS). Returns the entry count,
// or 0 when the file is missing or unreadable, n is out of range, the header says 0 entries,
// a record lies outside the file or holds a name-length byte of 128 or more. On failure the
// archive's table is empty.
int Wbp_ReadIndex(const char *path, int n);
// Reads entry i of archive n: name (WBP_NAME_SIZE bytes) gets the name and a zero byte,
// *out a new heap block (malloc; the caller frees) with the payload, *out_len its length
// (out_len may be null). Returns 1, or 0 (with an empty name and *out null) when the index is
// out of range, the file cannot be read, or the record or payload lies outside the file.
int Wbp_ReadEntry(const char *path, int n, int i, char *name, uint8_t **out, uint32_t *out_len);
// Frees the tables of all 16 archives and sets every count to 0.
void Wbp_FreeIndexes(void);
// Entry count of archive n as read by Wbp_ReadIndex (0 when none or out of range).
int Wbp_EntryCount(int n);
