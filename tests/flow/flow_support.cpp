/*
 * Test entries sit in a map that the graphics module reads through a callback installed by SetUp,
 * so AddEntry must run before the load that asks for the name. SetUp zeroes the planes and game
 * state and starts the clock at 1000; TearDown empties the map, so no entry reaches the next test.
 */
#include "tests/flow/flow_support.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "common/formats.h"
#include "platform/plat.h"
#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/planes.h"
#include "player/gfx/sprite.h"
#include "player/script/modes.h"
#include "player/system/save.h"

#include "player/shell/input.h"

static std::map<std::string, std::vector<uint8_t>> g_entries;

static uint8_t *ServeEntry(const char *name, uint32_t *out_len) {
  auto it = g_entries.find(name);
  if (it == g_entries.end()) return nullptr;
  // The extra byte keeps the request above zero, so an empty entry still gets a real block and
  // null means a missing name.
  uint8_t *copy = (uint8_t *)malloc(it->second.size() + 1);
  memcpy(copy, it->second.data(), it->second.size());
  *out_len = (uint32_t)it->second.size();
  return copy;
}

void AddEntry(const std::string &name, const std::vector<uint8_t> &bytes) { g_entries[name] = bytes; }
void ClearEntries(void) { g_entries.clear(); }

std::vector<uint8_t> SolidImage(uint32_t w, uint32_t h, uint16_t colour) {
  // A 20 x 10 image takes 400 bytes after the header; the cast makes the product size_t.
  std::vector<uint8_t> bytes(IMG_HEADER_SIZE + (size_t)w * h * 2);
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, 0};
  memcpy(bytes.data(), &hdr, sizeof hdr);
  uint16_t *px = (uint16_t *)(bytes.data() + IMG_HEADER_SIZE);
  for (size_t i = 0; i < (size_t)w * h; i++) px[i] = colour;
  return bytes;
}

Sprite *AddSprite(int32_t id, uint16_t colour, uint32_t w, uint32_t h) {
  std::string name = "SPR" + std::to_string(id);
  // The entry carries the extension, while Spr_Load gets the bare name.
  AddEntry(name + ".WBM", SolidImage(w, h, colour));
  EXPECT_EQ(Spr_Load(name.c_str(), 1, id), id);
  Spr_Show(id, 1, 0);
  return Spr_Find(id);
}

void Click(int kind) { Inp_Click(kind); }
void SetEffectsOff(int off) { Save_SetEffectsOff(off); }

void FlowFixture::SetUp() {
  for (int i = 0; i < PLANE_COUNT; i++) planes[i] = (uint16_t *)calloc(PLANE_PIXELS, 2);
  Plat_UseVirtualClock(1);
  Plat_SetClock(1000);
  Gfx_SetEntrySource(ServeEntry);
  memset(&g_game, 0, sizeof g_game);
  Save_SetDefaults();
  g_fx.duration = -1;
  g_mode = MODE_SCRIPT;
  g_next_mode = -1;
  Gfx_ResetDirty();
}

void FlowFixture::TearDown() {
  Fx_FreeRule();
  Spr_ClearAll();
  memset(&g_game, 0, sizeof g_game);
  for (int i = 0; i < PLANE_COUNT; i++) {
    free(planes[i]);
    // Clearing the pointer leaves no dangling plane between tests.
    planes[i] = nullptr;
  }
  Gfx_SetEntrySource(nullptr);
  ClearEntries();
}
