// Save data: the save block (read flags, global flags, 15 save slots and the settings, the whole
// file tovan.sav kept in memory), the character names from the name data, and the settings that
// other modules read and the system menu changes.
//
// The save file is written through a temporary file in the same folder that is then renamed over
// tovan.sav, so a crash or a full disk never leaves a damaged save; the whole old file is kept
// as tovan.sav.bak first. A failed write is said in a notice and on stderr, and the player goes
// on with the block in memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/formats.h"

extern SaveBlock g_save;  // process lifetime: filled at boot, written back at fixed moments

// Folder of tovan.sav (the game folder, Shift-JIS, with or without a trailing separator), read
// from and written into; until it is set the current folder is used.
void Save_SetFolder(const char *folder);
// A game folder (where saves are first looked for) and a save folder (where they are written,
// and read from once they are there).
void Save_SetFolders(const char *game_folder, const char *save_folder);
// Start-up, once the archive is open: the game folder serves as the save folder when it can
// be written and holds no tovan.sav that is something other than a file; otherwise (and
// whenever the user's folder for this game holds a save already) the save folder is
// $XDG_DATA_HOME/tovan/saves/<game id>/, said once on stderr.
void Save_ChooseFolder(const char *game_folder);
// The game's id (16 hex digits): a hash of the archive's entry names, decoded lengths and
// boot script, the same across runs and conversions of the same data.
void Save_GameId(char *out, size_t cap);
const char *Save_Folder(void);   // the save folder, with its separator
int Save_InUserFolder(void);     // 1 when it is not the game folder
const char *Save_Path(void);     // the full path of tovan.sav in the save folder
// Path of a file of the save folder (written there); 0 when it does not fit.
int Save_PathOf(const char *name, char *out, size_t cap);
// Path to read a file from: the save folder's when it is there, else the game folder's.
int Save_ReadPathOf(const char *name, char *out, size_t cap);
// Says that writing a file failed: a notice in the game and a line on stderr naming the file
// (Shift-JIS path) and the reason.
void Save_ReportWriteFailure(const char *sjis_path, const char *reason);
// Removes temporaries of the save files that a killed player left in the save folder (regular
// files of ours, last changed before started_ns, Plat_WallClockNs at the start).
void Save_RemoveStaleTemps(int64_t started_ns);
// Name of a slot's picture file (beside tovan.sav).
void Save_PictureName(int slot, char *out, size_t cap);

// Boot: names from NAMEDATA.DMK (or the defaults), the default settings, Save_Read, then
// Game_Reset. Always succeeds.
void Save_Boot(void);
void Save_LoadNames(void);    // step 1 of the boot alone
void Save_SetDefaults(void);  // zeroed block with the default settings
const char *Save_Names(void);  // the four 16-byte names, 64 bytes in a row

// Reads tovan.sav over the block (a shorter file replaces only the bytes it holds; one of
// another size is set aside before the first write over it). One that is no readable file is
// left alone and a whole tovan.sav.bak read in its place, with a notice. 1 when something was
// read.
int Save_Read(void);
// Writes the whole block. 1 on success; a failure has been reported (Save_ReportWriteFailure).
int Save_Write(void);
// Stamps the checkpoint copy with the local date and time, copies it into slot (0..14), marks
// the slot used and writes the file; when the write fails the slot is as it was. Slots
// outside 0..14 are ignored. 1 when saved.
int Save_ToSlot(int slot);
// Stamps a record with the local date and time (month, day, hour, minute), as a save does.
void Save_StampNow(GameState *rec);
// Slot -> checkpoint copy -> live record.
void Save_FromSlot(int slot);
int Save_SlotUsed(int slot);
// "MM/DD hh:mm " and the slot's save label (cut at 32 bytes with "..."), or null for an empty
// slot. The text stays valid until the next call.
const char *Save_SlotLabel(int slot);

// Tests: the next Save_Write fails after writing this many bytes of the temporary file, as a
// full disk would (-1 turns the fault off).
void Save_SetWriteFault(long fail_after_bytes);

// ---- Settings ------------------------------------------------------------------------------
// Read in place from the block; values outside their range (a damaged file) read as the
// nearest valid value, or as the default for the modes.
int Save_SkipMode(void);      // SAVE_SKIP_ALWAYS, SAVE_SKIP_READ_ONLY, SAVE_SKIP_READ_AUTO
int Save_TextSpeed(void);     // SAVE_SPEED_NORMAL, SAVE_SPEED_FAST, SAVE_SPEED_INSTANT
int Save_DisplayFlags(void);  // SAVE_DISP_ bits
int Save_EffectsOff(void);    // 1: transitions finish at once
int Save_BgmLevel(void);      // 0..15
int Save_SeLevel(void);
int Save_VoiceLevel(void);
void Save_SetSkipMode(int mode);
void Save_SetTextSpeed(int speed);
void Save_SetDisplayFlags(int flags);
void Save_SetEffectsOff(int off);
void Save_SetBgmLevel(int level);  // clamped to 0..15
void Save_SetSeLevel(int level);
void Save_SetVoiceLevel(int level);
