// Shared set-up of the graphics fuzz targets: the graphics module started once over an
// in-memory archive of valid window images, with one entry "FUZZ.WBM" that each input replaces.
#pragma once
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "common/formats.h"
#include "platform/plat.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/script/gamestate.h"
#include "player/system/save.h"

// The map stands in for the archive: FuzzServe answers the graphics module from it, so replacing
// an entry's bytes changes what is loaded next. FuzzStartGraphics fills in the window images and
// starts the module on its first call, and later calls return at once.
static std::map<std::string, std::vector<uint8_t>> g_fuzz_entries;

static uint8_t *FuzzServe(const char *name, uint32_t *len) {
  auto it = g_fuzz_entries.find(name);
  if (it == g_fuzz_entries.end()) return nullptr;
  // The extra byte keeps the request above zero for an empty entry, since malloc(0) may return
  // null, the answer for an unknown name.
  uint8_t *copy = (uint8_t *)malloc(it->second.size() + 1);
  if (!it->second.empty()) memcpy(copy, it->second.data(), it->second.size());
  *len = (uint32_t)it->second.size();
  return copy;
}

static std::vector<uint8_t> FuzzImage(uint32_t w, uint32_t h, int alpha) {
  size_t n = (size_t)w * h;
  // Three bytes a pixel with alpha, otherwise two: 7 by 5 takes 105 or 70 after the header.
  std::vector<uint8_t> b(IMG_HEADER_SIZE + n * (alpha ? 3 : 2));
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, alpha ? (uint32_t)IMG_ALPHA_PRESENT : 0u};
  memcpy(b.data(), &hdr, sizeof hdr);
  for (size_t i = IMG_HEADER_SIZE; i < b.size(); i++) b[i] = (uint8_t)(i * 37);
  return b;
}

static void FuzzStartGraphics(void) {
  static int started;
  if (started) return;
  started = 1;
  Plat_UseVirtualClock(1);
  g_fuzz_entries["FRAME1.WBM"] = FuzzImage(312, 72, 1);
  g_fuzz_entries["FRAME9.WBM"] = FuzzImage(164, 160, 1);
  g_fuzz_entries["FPARTS0.WBM"] = FuzzImage(96, 12, 1);
  g_fuzz_entries["FONTEX.WBM"] = FuzzImage(96, 12, 1);
  Gfx_SetEntrySource(FuzzServe);
  Save_SetDefaults();
  if (!Gfx_Init()) abort();
  atexit([] { Gfx_Term(); });
}
