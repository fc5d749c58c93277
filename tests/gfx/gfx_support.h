// Fixtures of the graphics tests: images built from pixels, an in-memory archive that the
// graphics module loads its entries from, the window images, glyph files made with FreeType,
// and the player's state set up around them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/formats.h"

// An image record (header, pixel plane, alpha plane when alpha is given).
std::vector<uint8_t> MakeImage(uint32_t w, uint32_t h, const std::vector<uint16_t> &pixels,
                               const std::vector<uint8_t> *alpha = nullptr);
std::vector<uint8_t> SolidImage(uint32_t w, uint32_t h, uint16_t colour, int alpha = -1);
// An image whose pixel (x, y) is f(x, y), alpha from fa when given.
std::vector<uint8_t> PatternImage(uint32_t w, uint32_t h, std::function<uint16_t(int, int)> f,
                                  std::function<uint8_t(int, int)> fa = nullptr);

// The entry source that serves the entries added here (a malloc'd copy, as Arc_Load gives).
uint8_t *ServeEntry(const char *name, uint32_t *out_len);
void AddEntry(const std::string &name, const std::vector<uint8_t> &bytes);
void RemoveEntry(const std::string &name);
void ClearEntries(void);
// Installs the four window images and the choice frame: see gfx_support.cpp for their looks.
void AddWindowImages(void);

// A glyph file: every glyph drawn by fill(code, x, y) -> 0..15 (code is the single byte or
// lead << 8 | trail).
std::vector<uint8_t> MakeFontFile(std::function<int(unsigned code, int x, int y)> fill);
// A glyph file rendered from the system font's own file with FreeType in 16 grey levels.
std::vector<uint8_t> RenderedFontFile(void);
std::string WriteTempFile(const std::string &name, const std::vector<uint8_t> &bytes);

// Shift-JIS text from UTF-8, for readable tests.
std::string Sjis(const char *utf8);

// Planes, window images, system font, the game-state record and the settings, on a virtual
// clock starting at 1000 ms.
class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

uint16_t LayerPixel(int x, int y);
uint8_t LayerAlpha(int x, int y);
uint16_t PlanePixel(int plane, int x, int y);
// Whether any layer pixel in the rectangle has non-zero alpha.
bool LayerInk(int x, int y, int w, int h);
