/*
 * Builds images and glyph files in memory, serves them to the graphics module by name, and reads
 * back the pixels it draws. The image makers end in MakeImage, whose bytes go through AddEntry
 * into one map that ServeEntry answers from. GfxTest::SetUp fills that map and installs ServeEntry
 * before Gfx_Init, which needs the window images to succeed. The map outlives a single test, so
 * SetUp and TearDown both empty it. Glyph files take another way: they are built as bytes and
 * written to disk with WriteTempFile.
 */
#include "tests/common/test_env.h"
#include "tests/gfx/gfx_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <unistd.h>

#include "platform/plat.h"
#include "platform/sysfont.h"
#include "player/gfx/font.h"
#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/message.h"
#include "player/gfx/planes.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/shell/input.h"
#include "player/system/save.h"

std::vector<uint8_t> MakeImage(uint32_t w, uint32_t h, const std::vector<uint16_t> &pixels,
                               const std::vector<uint8_t> *alpha) {
  size_t n = (size_t)w * h;
  // The planes lie back to back without padding: a 1 x 1 image with alpha is 16 + 2 + 1 = 19
  // bytes. Both vectors must hold at least w x h elements, because the copies below take their
  // length from n and not from the vectors.
  std::vector<uint8_t> bytes(IMG_HEADER_SIZE + n * 2 + (alpha ? n : 0));
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, alpha ? (uint32_t)IMG_ALPHA_PRESENT : 0u};
  memcpy(bytes.data(), &hdr, sizeof hdr);
  memcpy(bytes.data() + IMG_HEADER_SIZE, pixels.data(), n * 2);
  if (alpha) memcpy(bytes.data() + IMG_HEADER_SIZE + n * 2, alpha->data(), n);
  return bytes;
}

// A negative alpha leaves the alpha plane out, while 0 writes a plane of zeros: an opaque picture
// in the first case, an invisible one in the second.
std::vector<uint8_t> SolidImage(uint32_t w, uint32_t h, uint16_t colour, int alpha) {
  std::vector<uint16_t> px((size_t)w * h, colour);
  std::vector<uint8_t> a((size_t)w * h, (uint8_t)(alpha < 0 ? 0 : alpha));
  return MakeImage(w, h, px, alpha < 0 ? nullptr : &a);
}

std::vector<uint8_t> PatternImage(uint32_t w, uint32_t h, std::function<uint16_t(int, int)> f,
                                  std::function<uint8_t(int, int)> fa) {
  std::vector<uint16_t> px((size_t)w * h);
  std::vector<uint8_t> a((size_t)w * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      px[y * w + x] = f((int)x, (int)y);
      // An empty fa must not be called; its plane then stays unused and the record is made without
      // one.
      if (fa) a[y * w + x] = fa((int)x, (int)y);
    }
  return MakeImage(w, h, px, fa ? &a : nullptr);
}

static std::map<std::string, std::vector<uint8_t>> g_entries;

// Names are matched exactly, case included. A name that is not in the map gives nullptr and leaves
// out_len untouched. The caller owns the copy, so changing or clearing the map later does not
// affect it.
uint8_t *ServeEntry(const char *name, uint32_t *out_len) {
  auto it = g_entries.find(name);
  if (it == g_entries.end()) return nullptr;
  // The extra byte keeps the request above zero, since malloc(0) may return null and an empty
  // entry would then look like a missing one.
  uint8_t *copy = (uint8_t *)malloc(it->second.size() + 1);
  memcpy(copy, it->second.data(), it->second.size());
  *out_len = (uint32_t)it->second.size();
  return copy;
}

void AddEntry(const std::string &name, const std::vector<uint8_t> &bytes) {
  g_entries[name] = bytes;
}
void RemoveEntry(const std::string &name) { g_entries.erase(name); }
void ClearEntries(void) { g_entries.clear(); }

// Frame: dark blue, half transparent inside, an opaque light border one pixel wide.
// Plates: plate k is a solid colour with red field k (alpha 200). Icon: frame f is a square of
// grey 8 x f with a transparent rim. Extra glyphs: cell n has alpha 255 in column n only (so a
// test can tell the cells apart) and alpha 128 in its last row. Choice frame: 256 x 104 grey.
void AddWindowImages(void) {
  AddEntry("FRAME1.WBM", PatternImage(
                             312, 72,
                             [](int x, int y) -> uint16_t {
                               bool edge = x == 0 || y == 0 || x == 311 || y == 71;
                               return edge ? 0xC618 : 0x0010;
                             },
                             [](int x, int y) -> uint8_t {
                               bool edge = x == 0 || y == 0 || x == 311 || y == 71;
                               return edge ? 255 : 160;
                             }));
  AddEntry("FRAME9.WBM", PatternImage(
                             164, 20 * 8, [](int, int y) -> uint16_t { return (uint16_t)((y / 20) << 11 | 0x0200); },
                             [](int, int) -> uint8_t { return 200; }));
  AddEntry("FPARTS0.WBM", PatternImage(
                              96, 12,
                              [](int x, int) -> uint16_t {
                                int f = x / 12;
                                // The grey starts at 100, so frame 0 is 100 and frame 1 is 108;
                                // tests work out blended values from these.
                                return Gfx_Rgb(8 * f + 100, 8 * f + 100, 8 * f + 100);
                              },
                              [](int x, int y) -> uint8_t {
                                int c = x % 12;
                                return (c == 0 || c == 11 || y == 0 || y == 11) ? 0 : 255;
                              }));
  AddEntry("FONTEX.WBM", PatternImage(
                             12 * 8, 12, [](int, int) -> uint16_t { return 0x1234; },
                             [](int x, int y) -> uint8_t {
                               int n = x / 12, c = x % 12;
                               // The last row is tested first, so it is 128 across the whole cell,
                               // even in column n.
                               if (y == 11) return 128;
                               return c == n ? 255 : 0;
                             }));
  AddEntry("FRAME8.WBM", SolidImage(256, 104, 0x8410));
}

// Builds a zeroed file and packs two 4-bit pixels into each byte, the even x in the low half. Rows
// therefore take 3 bytes in a 6-wide glyph and 6 in a 12-wide one. Pixel (3, 2) of a narrow glyph
// is the high half of byte 2 x 3 + 1 = 7.
std::vector<uint8_t> MakeFontFile(std::function<int(unsigned, int, int)> fill) {
  std::vector<uint8_t> f(DFN_FILE_SIZE, 0);
  memcpy(f.data(), DFN_MAGIC, 4);
  uint32_t version = DFN_VERSION;
  memcpy(f.data() + 4, &version, 4);
  for (unsigned c = 0x20; c <= 0x7F; c++) {
    uint8_t *g = f.data() + DFN_HALF_OFFSET + (c - 0x20) * DFN_HALF_BYTES;
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 6; x++) {
        int u = fill(c, x, y) & 15;
        // Combining with OR relies on the zeroed buffer and on each pixel being visited once.
        g[y * 3 + x / 2] |= (uint8_t)((x & 1) ? u << 4 : u);
      }
  }
  for (unsigned lead = 0x80; lead <= 0xEF; lead++) {
    // Bytes 0xA0 to 0xDF do not start a two-byte character in Shift-JIS, so they have no rows in
    // the full-width table.
    if (lead >= 0xA0 && lead < 0xE0) continue;
    for (unsigned trail = 0x40; trail <= 0xFF; trail++) {
      int index = Dfn_FullIndex(lead, trail);
      uint8_t *g = f.data() + DFN_FULL_OFFSET + (size_t)index * DFN_FULL_BYTES;
      for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
          int u = fill(lead << 8 | trail, x, y) & 15;
          g[y * 6 + x / 2] |= (uint8_t)((x & 1) ? u << 4 : u);
        }
    }
  }
  return f;
}

// Renders every code that the code page knows with FreeType in grey and reduces the coverage to
// 16 levels, from the same font file the system font uses.
std::vector<uint8_t> RenderedFontFile(void) {
  static std::vector<uint8_t> cached;
  // Rendering happens once per process. A failure returns an empty vector without filling the
  // cache, so a later call tries again.
  if (!cached.empty()) return cached;
  SysFont *sys = SysFont_Create(12);
  std::string path = sys ? SysFont_File(sys) : "";
  SysFont_Destroy(sys);
  FT_Library lib;
  FT_Face face;
  if (path.empty() || FT_Init_FreeType(&lib)) return {};
  if (FT_New_Face(lib, path.c_str(), 0, &face)) return {};
  FT_Set_Pixel_Sizes(face, 0, 12);
  int baseline = 10;
  std::map<unsigned, std::vector<uint8_t>> cells;
  // Renders a code on first use and keeps its 12 x 12 cell, because the fill function asks for one
  // pixel at a time and would otherwise render a wide glyph 144 times. References into a std::map
  // stay valid as more cells are added.
  auto cell = [&](unsigned code) -> const std::vector<uint8_t> & {
    auto it = cells.find(code);
    if (it != cells.end()) return it->second;
    std::vector<uint8_t> c(144, 0);
    uint8_t b[2] = {(uint8_t)(code >> 8), (uint8_t)code};
    // A two-byte code such as 0x82A0 is passed as 0x82, 0xA0; a single-byte code sits in b[1]
    // alone. A code without a Unicode value, or one that fails to load, leaves a blank cell.
    uint32_t cp = code > 0xFF ? Plat_SjisCharToUnicode(b, 2) : Plat_SjisCharToUnicode(b + 1, 1);
    if (cp && !FT_Load_Char(face, cp, FT_LOAD_RENDER)) {
      const FT_Bitmap *bm = &face->glyph->bitmap;
      for (unsigned r = 0; r < bm->rows; r++)
        for (unsigned col = 0; col < bm->width; col++) {
          // bitmap_top counts upwards from the baseline while rows count downwards: with a top of
          // 9 the first bitmap row lands on y = 10 - 9 = 1. Parts outside the cell are dropped.
          int x = face->glyph->bitmap_left + (int)col, y = baseline - face->glyph->bitmap_top + (int)r;
          if (x < 0 || x >= 12 || y < 0 || y >= 12) continue;
          // Adding 127 rounds to the nearest level: coverage 255 gives 15, 128 gives 8, and 8 or
          // less gives 0.
          c[y * 12 + x] = (uint8_t)((bm->buffer[r * bm->pitch + col] * 15 + 127) / 255);
        }
    }
    return cells[code] = c;
  };
  cached = MakeFontFile([&](unsigned code, int x, int y) { return (int)cell(code)[y * 12 + x]; });
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return cached;
}

// Test cases run as separate processes side by side, so each process writes its own copy.
std::string WriteTempFile(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::string path = std::string(::testing::TempDir()) + std::to_string(getpid()) + "_" + name;
  FILE *f = fopen(path.c_str(), "wb");
  // The path is returned even if the file could not be opened, so the failure shows up when the
  // caller tries to read it.
  if (!f) return path;
  TestRemoveAtExit(path);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  return path;
}

// The result is empty when the conversion reports an error, and otherwise has exactly the reported
// length. The converted text has to fit in the 1024-byte buffer.
std::string Sjis(const char *utf8) {
  char buf[1024];
  int n = Plat_Utf8ToSjis(utf8, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, (size_t)n);
}

void GfxTest::SetUp() {
  Plat_UseVirtualClock(1);
  // A fixed starting time makes typing and animation repeatable; tests move the clock on
  // themselves.
  Plat_SetClock(1000);
  memset(&g_game, 0, sizeof g_game);
  Save_SetDefaults();
  Inp_Reset();
  ClearEntries();
  AddWindowImages();
  Gfx_SetEntrySource(ServeEntry);
  g_fx.duration = -1;
  g_mode = MODE_SCRIPT;
  g_next_mode = -1;
  // The message state is a global that the previous test may have changed, so colours and icon
  // frame are put back here.
  g_msg = MsgState{{255, 255, 255}, 0, 0, 0, 0, {255, 255, 255}, 0};
  // A fatal assertion in SetUp keeps the test body from running on planes that were never created.
  ASSERT_EQ(Gfx_Init(), 1);
}

void GfxTest::TearDown() {
  Gfx_Term();
  // Taking the source away returns loading to the real archive, so nothing is served from the map
  // after the test.
  Gfx_SetEntrySource(nullptr);
  ClearEntries();
  memset(&g_game, 0, sizeof g_game);
}

// These readers do no bounds check: x must be within 0 to SCREEN_W - 1 and y within 0 to SCREEN_H
// - 1, and the buffers exist only between Gfx_Init and Gfx_Term.
uint16_t LayerPixel(int x, int y) { return g_window_layer.pixels[y * SCREEN_W + x]; }
uint8_t LayerAlpha(int x, int y) { return g_window_layer.alpha[y * SCREEN_W + x]; }
uint16_t PlanePixel(int plane, int x, int y) { return planes[plane][y * SCREEN_W + x]; }
// Any non-zero alpha counts, including the window frame's inside at 160, so looking for text this
// way needs a layer without the frame. An empty rectangle gives false.
bool LayerInk(int x, int y, int w, int h) {
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++)
      if (LayerAlpha(i, j)) return true;
  return false;
}
