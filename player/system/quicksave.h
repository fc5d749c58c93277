// The quick slot of the desktop port: F5 saves the position where the system menu would allow
// saving (a page or a choice waits), F9 loads it through the same load flow as the menu's slots.
// It is a file of its own beside tovan.sav, never one of the 15 slots, and tovan.sav is not
// written by a quick save.
//
// File tovan.qsv (little-endian):
//   0   4      magic "TQSV"
//   4   4      version 1
//   8   4      record size 19780
//   12  4      FNV-1a hash of the record bytes
//   16  19780  one game-state record, the same bytes a save slot holds (the checkpoint copy,
//              stamped with the local date and time)
// A file of another size, magic, version or hash is refused with a notice.
#pragma once
#include <cstdint>

struct GameState;

enum { QSAVE_HEADER_SIZE = 16, QSAVE_VERSION = 1 };
enum { QSAVE_OK = 0, QSAVE_NOT_HERE = 1, QSAVE_MISSING = 2, QSAVE_DAMAGED = 3, QSAVE_FAILED = 4 };

// Saves the checkpoint copy into the quick slot, or loads it (the load fade starts). Both
// refuse outside a page wait and a choice, and show a notice either way. The result is one of
// QSAVE_*.
int QSave_Save(void);
int QSave_Load(void);
// Reads and checks the quick slot into *out without loading it. QSAVE_OK, MISSING or DAMAGED.
int QSave_Read(GameState *out);
// Shift-JIS path of the quick slot (beside tovan.sav).
const char *QSave_Path(void);
// The file format for any record of this kind (the quick slot, the auto slot), by file name
// in the save folder. Writing stamps a copy of source with the local date and time and says a
// failure on stderr (the caller says it in the game if it should); 1 when written. Reading
// takes the save folder's file, else the game folder's, and gives QSAVE_OK, MISSING or
// DAMAGED, and the file's time when mtime_ns is not null.
int QSave_WriteFile(const char *name, const GameState *source);
int QSave_ReadFile(const char *name, GameState *out, int64_t *mtime_ns);
