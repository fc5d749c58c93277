// Menu font over the system font: each character is drawn alone into a scratch bitmap and
// moved to its fixed-pitch column, so the advance depends only on the character's byte count,
// never on the face's own advance widths.
#include "platform/text/menufont.h"

#include <cstdlib>
#include <cstring>

struct MenuFont {
  SysFont *face;
  int height;
  uint8_t scratch[SYSFONT_BITMAP_BYTES];
};

MenuFont *MenuFont_Create(int height) {
  if (height <= 0 || height > SYSFONT_BITMAP_H) return nullptr;
  MenuFont *f = (MenuFont *)calloc(1, sizeof(MenuFont));
  if (!f) return nullptr;
  f->face = SysFont_Create(height);
  if (!f->face) {
    free(f);
    return nullptr;
  }
  f->height = height;
  return f;
}

void MenuFont_Destroy(MenuFont *font) {
  if (!font) return;
  SysFont_Destroy(font->face);
  free(font);
}

int MenuFont_Height(const MenuFont *font) { return font ? font->height : 0; }

int MenuFont_Pixel(const uint8_t *bits, int x, int y) {
  if (!bits || x < 0 || y < 0 || x >= SYSFONT_BITMAP_W || y >= SYSFONT_BITMAP_H) return 0;
  return (bits[(SYSFONT_BITMAP_H - 1 - y) * SYSFONT_BITMAP_STRIDE + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// ORs the scratch bitmap into bits, moved right by dx columns.
static void blit_shifted(uint8_t *bits, const uint8_t *scratch, int dx) {
  for (int row = 0; row < SYSFONT_BITMAP_H; row++) {
    const uint8_t *src = scratch + row * SYSFONT_BITMAP_STRIDE;
    uint8_t *dst = bits + row * SYSFONT_BITMAP_STRIDE;
    for (int x = 0; x + dx < SYSFONT_BITMAP_W; x++) {
      if (!((src[x >> 3] >> (7 - (x & 7))) & 1)) continue;
      int t = x + dx;
      dst[t >> 3] |= (uint8_t)(0x80 >> (t & 7));
    }
  }
}

static int lead_byte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

int MenuFont_DrawText(MenuFont *font, uint8_t *bits, const char *sjis) {
  if (!bits) return 0;
  memset(bits, 0, SYSFONT_BITMAP_BYTES);
  if (!font || !sjis) return 0;
  const uint8_t *t = (const uint8_t *)sjis;
  int drawn = 0, offset = 0;
  while (t[offset] && drawn < MENUFONT_MAX_CHARS) {
    int len = lead_byte(t[offset]) ? 2 : 1;
    if (len == 2 && t[offset + 1] == 0) break;
    int x = offset * font->height / 2;
    if (x >= SYSFONT_BITMAP_W) break;
    memset(font->scratch, 0, sizeof font->scratch);
    // A character the face cannot draw leaves its cell empty; the ones after it keep their
    // columns.
    if (SysFont_DrawChar(font->face, font->scratch, t + offset, len))
      blit_shifted(bits, font->scratch, x);
    offset += len;
    drawn++;
  }
  return drawn;
}
