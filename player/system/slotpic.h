// Slot pictures: a small picture of the scene kept beside each save slot (tovan-slotNN.png in
// the save folder, written safely; tovan.sav itself is unchanged), shown in the save and load
// lists for the highlighted slot where the open menus leave room. A slot without a picture
// (an older save) shows none.
#pragma once
#include <cstdint>

// A fifth of the screen each way: small enough to fit beside the widest slot list (a label
// of 47 bytes) under the root menu.
enum { SLOTPIC_W = 64, SLOTPIC_H = 48, SLOTPIC_STEP = 5 };

// Takes the picture the game shows (the display plane with the message window over it), at a
// fifth of its size; the shell calls this before the in-game menu opens over it.
void SlotPic_Capture(void);
// Writes the picture taken last for slot 0..14 (nothing when none was taken). 1 when written.
int SlotPic_Save(int slot);
// Reads slot's picture into out (SLOTPIC_W x SLOTPIC_H). 0 when it has none or it is damaged.
int SlotPic_Load(int slot, uint16_t *out);
// The menu system's overlay hook (Menu_SetOverlayHook): draws the highlighted slot's picture
// beside the save or load list, and takes it away again.
void SlotPic_Overlay(int phase);
// Where the picture is drawn now (x, y, w, h with its frame); 0 when none is shown (tests).
int SlotPic_Shown(int *x, int *y, int *w, int *h);
void SlotPic_Reset(void);  // forgets the taken picture (start-up, tests)
