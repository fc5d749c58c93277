// Save data: the save block (read flags, global flags, 15 save slots and the settings, the whole
// file tovan.sav kept in memory), the character names from the name data, and the settings that
// other modules read and the system menu changes.
//
// The save file is written through a temporary file in the same folder that is then renamed over
// tovan.sav, so a crash or a full disk never leaves a damaged save. Write failures are silent:
// the player goes on with the block in memory.
#pragma once
#include <cstdint>

#include "common/formats.h"

extern SaveBlock g_save;  // process lifetime: filled at boot, written back at fixed moments

// Folder of tovan.sav (the game folder, Shift-JIS, with or without a trailing separator). The
// shell sets it at start-up; until then the current folder is used.
void Save_SetFolder(const char *folder);
const char *Save_Path(void);  // the full path of tovan.sav

// Boot: names from NAMEDATA.DMK (or the defaults), the default settings, Save_Read, then
// Game_Reset. Always succeeds.
void Save_Boot(void);
void Save_LoadNames(void);    // step 1 of the boot alone
void Save_SetDefaults(void);  // zeroed block with the default settings
const char *Save_Names(void);  // the four 16-byte names, 64 bytes in a row

// Reads tovan.sav over the block (a shorter file replaces only the bytes it holds). 1 when the
// file was opened.
int Save_Read(void);
// Writes the whole block. 1 on success; callers ignore the result (failure is silent).
int Save_Write(void);
// Stamps the checkpoint copy with the local date and time, copies it into slot (0..14), marks
// the slot used and writes the file. Slots outside 0..14 are ignored.
void Save_ToSlot(int slot);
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
