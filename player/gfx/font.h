// Glyphs and text: the glyph file (16 levels of coverage), the system font (one bit) and the
// extra glyphs of "FONTEX.WBM", drawn one character at a time into the window layer; and the
// line-breaking class of punctuation. Text is Shift-JIS.
#pragma once
#include <cstdint>

// The glyph file's tables, filled by Font_Load and kept until exit.
struct FontTables {
  uint8_t *half_glyphs;  // DFN_HALF_BLOCK bytes, or null
  uint8_t *full_glyphs;  // DFN_FULL_BLOCK bytes, or null
  int font_loaded;
};
extern FontTables g_font;

// The system-font objects (font and 1-bit bitmap); Gfx_Init and Gfx_Term call these.
int Font_InitSystem(void);
void Font_TermSystem(void);

// Reads the glyph file; 1 when its header is right and both glyph blocks were read. On failure
// the tables stay empty and text uses the system font.
int Font_Load(const char *path);
void Font_Free(void);

// Draws the character at `text` with its top-left corner at (x, y) in the colour (r, g, b) of
// 8-bit components, clipped to the screen. Advances nothing, marks nothing dirty.
void Glyph_Draw(int x, int y, const char *text, int r, int g, int b);
// Draws a zero-terminated string on one line: each character's shadow (shadow_grey, one pixel
// right and down, while the shadow setting is on), then the character. A negative component
// takes the message's current text colour. Marks nothing dirty.
void Txt_DrawString(const char *text, int x, int y, int r, int g, int b, int shadow_grey);
// 1 for a character that may not begin a line (closing punctuation), else 0.
int Txt_KinsokuClass(const char *text);
// Byte length of the character starting with byte ch: 1 (6 pixels wide) or 2 (12 pixels).
int Txt_CharBytes(int ch);
