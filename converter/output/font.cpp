// Font pass. One glyph at a time: the grey bitmap (values 0..64, rows padded to 4 bytes) is
// copied into the working cell where it lies inside it, clamped to 63 so that four full
// samples sum to 252 and reduce to 15 after the shift by 4.
#include "converter/output/font.h"

#include <cstdlib>
#include <cstring>

#include "common/formats.h"
#include "converter/app/conv.h"
#include "converter/app/strings.h"
#include "platform/plat.h"

PlatFontMatrix g_font_transform;
static PlatFont *g_font;  // exists only during the font pass

void Font_PrepareTransform(void) {
  g_font_transform.xx = 0x10000;
  g_font_transform.xy = 0;
  g_font_transform.yx = 0;
  g_font_transform.yy = 0x10000;
}

int Font_Create(const char *face) {
  Font_Destroy();
  g_font = PlatFont_Create(face, FONT_CELL_HEIGHT, FONT_WEIGHT);
  return g_font != nullptr;
}

void Font_Destroy(void) {
  PlatFont_Destroy(g_font);
  g_font = nullptr;
}

FILE *Font_OpenFile(PlatReplace *r, const char *path) {
  FILE *f = Plat_ReplaceBegin(r, path);
  if (!f) return nullptr;
  DfnHeader h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, DFN_MAGIC, 4);
  h.version = DFN_VERSION;
  if (fwrite(&h, sizeof h, 1, f) != 1) {
    Plat_ReplaceAbort(r);
    return nullptr;
  }
  return f;
}

void Font_ReduceCell(const uint8_t *cell, int width, uint8_t *out) {
  int row_bytes = width / 2;
  memset(out, 0, (size_t)row_bytes * DFN_GLYPH_H);
  for (int y = 0; y < DFN_GLYPH_H; y++) {
    const uint8_t *r0 = cell + (size_t)(2 * y) * FONT_CELL_STRIDE;
    const uint8_t *r1 = r0 + FONT_CELL_STRIDE;
    for (int x = 0; x < width; x++) {
      int v = (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 4;
      out[y * row_bytes + x / 2] |= (uint8_t)((x & 1) ? v << 4 : v);
    }
  }
}

void Font_RenderGlyph(uint32_t code, uint8_t *out) {
  static uint8_t bitmap[FONT_GLYPH_BUFFER];  // worker thread only
  uint8_t cell[FONT_CELL * FONT_CELL_STRIDE];
  memset(bitmap, 0, sizeof bitmap);
  memset(cell, 0, sizeof cell);
  PlatGlyphMetrics m;
  // The bitmap is only asked for after a size query that succeeded and fits the buffer; a
  // code the font cannot render leaves the cell blank.
  long size = PlatFont_GlyphBitmap(g_font, code, &g_font_transform, nullptr, 0, &m);
  if (size > 0 && size <= FONT_GLYPH_BUFFER &&
      PlatFont_GlyphBitmap(g_font, code, &g_font_transform, bitmap, sizeof bitmap, &m) == size &&
      m.black_box_h != 0) {
    long pitch = (size / m.black_box_h) & ~3L;
    long rows = pitch ? size / pitch : m.black_box_h;
    for (long r = 0; r < rows; r++) {
      long cy = FONT_BASELINE - m.origin_y + r;
      if (cy < 0 || cy >= FONT_CELL) continue;
      for (long x = 0; x < pitch; x++) {
        long cx = m.origin_x + x;
        if (cx < 0 || cx >= FONT_CELL) continue;
        uint8_t v = bitmap[r * pitch + x];
        cell[cy * FONT_CELL_STRIDE + cx] = v > 63 ? 63 : v;
      }
    }
  }
  Font_ReduceCell(cell, code < 0x80 ? DFN_HALF_W : DFN_FULL_W, out);
}

int Font_WriteRow(FILE *file, int i) {
  uint8_t row[FONT_GLYPHS_PER_ROW * DFN_FULL_BYTES];
  size_t bytes;
  if (i < FONT_HALF_ROWS) {
    for (int k = 0; k < FONT_GLYPHS_PER_ROW; k++)
      Font_RenderGlyph((uint32_t)(0x20 + 16 * i + k), row + k * DFN_HALF_BYTES);
    bytes = FONT_GLYPHS_PER_ROW * DFN_HALF_BYTES;
  } else {
    for (int k = 0; k < FONT_GLYPHS_PER_ROW; k++) {
      int m = (i - FONT_HALF_ROWS) * FONT_GLYPHS_PER_ROW + k;
      int lead_row = m / DFN_FULL_TRAILS;
      uint32_t lead = (uint32_t)(lead_row < 32 ? 0x80 + lead_row : 0xC0 + lead_row);
      uint32_t trail = (uint32_t)(0x40 + m % DFN_FULL_TRAILS);
      Font_RenderGlyph(lead << 8 | trail, row + k * DFN_FULL_BYTES);
    }
    bytes = FONT_GLYPHS_PER_ROW * DFN_FULL_BYTES;
  }
  return fwrite(row, 1, bytes, file) == bytes;
}

int Conv_FontPass(DlgHandle window) {
  char path[CONV_PATH_SIZE + 16];
  snprintf(path, sizeof path, "%s%s", g_conv.output_folder, "tovan.dfn");
  // Without any font the file would hold nothing but blank glyphs, so the pass fails.
  PlatReplace r;
  FILE *f = Font_Create(g_conv.font_face) ? Font_OpenFile(&r, path) : nullptr;
  if (!f) {
    Font_Destroy();
    Conv_SetStatus(window, STR_FONT_FAILED);
    return 0;
  }
  g_conv.progress_done = 0;
  g_conv.progress_total = FONT_ROWS;
  Conv_SetStatus(window, STR_FONT_MAKING);
  Conv_SetProgressRange(window);
  Conv_ShowProgress(window);
  int ok = 1;
  for (int i = 0; ok && i < FONT_ROWS; i++) {
    ok = Font_WriteRow(f, i);
    g_conv.progress_done++;
    Conv_ShowProgress(window);
    if (Conv_Cancelled()) ok = 0;  // the font of the previous run stays
    Plat_Sleep(1);
  }
  // Only a complete file replaces the font of the previous run, which otherwise stays.
  if (ok)
    ok = Plat_ReplaceCommit(&r);
  else
    Plat_ReplaceAbort(&r);
  Font_Destroy();
  if (!ok) {
    if (!Conv_Cancelled()) Conv_SetStatus(window, STR_FONT_FAILED);
    return 0;
  }
  return 1;
}
