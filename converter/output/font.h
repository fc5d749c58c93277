// Font pass: "tovan.dfn", the 12-pixel glyph font of the player. Every glyph is drawn at a
// cell height of 24 pixels as a grey bitmap of 65 levels, placed in a 28 x 28 working cell
// with the baseline at row 21, and reduced by 2 x 2 to 4-bit coverage: 6 x 12 pixels for the
// single-byte codes 0x20..0x7F, 12 x 12 for the two-byte codes of lead rows 0x80..0x9F and
// 0xE0..0xEF with trail bytes 0x40..0xFF.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/dialog.h"
#include "platform/fontenum.h"
#include "platform/plat.h"

enum {
  FONT_CELL_HEIGHT = 24,
  FONT_WEIGHT = 600,
  FONT_CELL = 28,            // working cell, pixels each way
  FONT_CELL_STRIDE = 32,     // bytes per working-cell row
  FONT_BASELINE = 21,        // cell row of the baseline
  FONT_GLYPH_BUFFER = 2304,  // largest grey bitmap taken from the font
  FONT_ROWS = 582,           // 6 half-width and 576 full-width rows of 16 glyphs
  FONT_HALF_ROWS = 6,
  FONT_GLYPHS_PER_ROW = 16,
};

// The identity transform glyphs are rendered through (prepared before every run).
extern PlatFontMatrix g_font_transform;
void Font_PrepareTransform(void);

// Creates the rendering font of face (Shift-JIS); 1 when a font could be loaded.
int Font_Create(const char *face);
void Font_Destroy(void);
// Starts the new font file beside path (r keeps it until Plat_ReplaceCommit puts it in place)
// and writes the 80-byte header; null on failure, with nothing left behind.
FILE *Font_OpenFile(PlatReplace *r, const char *path);
// Renders and writes the 16 glyphs of row i (0..581). 1 when written.
int Font_WriteRow(FILE *file, int i);
// Renders one code (single-byte below 0x80, else lead << 8 | trail) into out: 36 bytes for a
// half-width code, 72 for a full-width one. A code without a glyph gives a blank glyph.
void Font_RenderGlyph(uint32_t code, uint8_t *out);
// The reduction and packing of a filled working cell (FONT_CELL rows of FONT_CELL_STRIDE
// bytes, values 0..63) into a glyph of width 6 or 12.
void Font_ReduceCell(const uint8_t *cell, int width, uint8_t *out);

// The pass: g_conv.output_folder + "tovan.dfn" in g_conv.font_face. 1 on success, 0 after its
// status line said it failed.
int Conv_FontPass(DlgHandle window);
