// The menu font: the platform's fixed-pitch Japanese font (the same face as the system font)
// drawing whole Shift-JIS strings into the menus' 1-bit text bitmap. The bitmap has the system
// font's layout (platform/sysfont.h): SYSFONT_BITMAP_W x SYSFONT_BITMAP_H pixels, rows stored
// bottom-up, SYSFONT_BITMAP_STRIDE bytes each, the leftmost pixel in bit 0x80.
//
// The font is fixed pitch: a single-byte character takes height / 2 columns and a double-byte
// one height columns, so a string of n bytes is n x height / 2 pixels wide.
#pragma once
#include <cstdint>

#include "platform/sysfont.h"

struct MenuFont;  // in memory only

enum { MENUFONT_MAX_CHARS = 64 };  // characters drawn of one string at most

// A font whose character cell is `height` pixels high. Null when no usable font is installed.
MenuFont *MenuFont_Create(int height);
void MenuFont_Destroy(MenuFont *font);
int MenuFont_Height(const MenuFont *font);
// Clears the bitmap, then draws the string in white with its first cell's top-left corner at
// the bitmap's top-left pixel. Characters past the bitmap's width or past MENUFONT_MAX_CHARS
// are left out, a lone lead byte at the end ends the string. Returns the number of characters
// drawn (0 also for a null font, which leaves the bitmap clear).
int MenuFont_DrawText(MenuFont *font, uint8_t *bits, const char *sjis);
// 1 when pixel (x, y) of the bitmap is set (0 outside it).
int MenuFont_Pixel(const uint8_t *bits, int x, int y);
