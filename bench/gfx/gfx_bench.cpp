// Composition and text drawing: a whole scene with alpha sprites and the tone filter, one
// glyph from the glyph file, from the system font and as an extra glyph.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/formats.h"
#include "platform/plat.h"
#include "player/gfx/font.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "player/system/save.h"

static std::map<std::string, std::vector<uint8_t>> g_entries;

static uint8_t *Serve(const char *name, uint32_t *len) {
  auto it = g_entries.find(name);
  if (it == g_entries.end()) return nullptr;
  uint8_t *copy = (uint8_t *)malloc(it->second.size());
  memcpy(copy, it->second.data(), it->second.size());
  *len = (uint32_t)it->second.size();
  return copy;
}

static std::vector<uint8_t> Image(uint32_t w, uint32_t h, int alpha) {
  size_t n = (size_t)w * h;
  std::vector<uint8_t> b(IMG_HEADER_SIZE + n * (alpha ? 3 : 2));
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, alpha ? 2u : 0u};
  memcpy(b.data(), &hdr, sizeof hdr);
  for (size_t i = IMG_HEADER_SIZE; i < b.size(); i++) b[i] = (uint8_t)(i * 31);
  return b;
}

static void Start(void) {
  static bool started;
  if (started) return;
  started = true;
  g_entries["FRAME1.WBM"] = Image(312, 72, 1);
  g_entries["FRAME9.WBM"] = Image(164, 160, 1);
  g_entries["FPARTS0.WBM"] = Image(96, 12, 1);
  g_entries["FONTEX.WBM"] = Image(96, 12, 1);
  g_entries["BG.WBM"] = Image(320, 240, 0);
  g_entries["CHARA.WBM"] = Image(160, 200, 1);
  Gfx_SetEntrySource(Serve);
  Save_SetDefaults();
  if (!Gfx_Init()) abort();
  Gfx_SetBackground("BG", 0, 0);
  // A glyph file with some ink in every cell.
  std::vector<uint8_t> font(DFN_FILE_SIZE);
  for (size_t i = 0; i < font.size(); i++) font[i] = (uint8_t)(i * 7);
  memcpy(font.data(), DFN_MAGIC, 4);
  uint32_t v = DFN_VERSION;
  memcpy(font.data() + 4, &v, 4);
  // A scratch file of our own (never a fixed name another user could plant), gone once loaded.
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovan_bench_gfx_XXXXXX";
  int fd = mkstemp(&path[0]);
  if (fd < 0) return;
  FILE *f = fdopen(fd, "wb");
  fwrite(font.data(), 1, font.size(), f);
  fclose(f);
  Font_Load(path.c_str());
  remove(path.c_str());
}

// A scene of background, four alpha sprites of 160 x 200 and the tone filter.
static void BM_ComposeScene(benchmark::State &state) {
  Start();
  memset(g_game.sprites, 0, sizeof g_game.sprites);
  for (int i = 0; i < 4; i++) {
    int id = Spr_Load("CHARA", 1, 0);
    Spr_SetPos(id, i * 120, 40);
    g_game.redraw_deferred = 1;
    Spr_Show(id, 1, 0);
  }
  g_game.tone_on = (int)state.range(0);
  for (auto _ : state) {
    Gfx_Compose();
    benchmark::DoNotOptimize(planes[PLANE_SCENE][0]);
  }
  Spr_ClearAll();
  g_game.tone_on = 0;
  g_game.redraw_deferred = 0;
}
BENCHMARK(BM_ComposeScene)->Arg(0)->Arg(1);

static void BM_Glyph(benchmark::State &state) {
  Start();
  static const char kanji[] = "\x8A\xBF";  // 漢
  static const char extra[] = "\xF1\x02";
  int source = (int)state.range(0);
  Save_SetDisplayFlags(source == 1 ? 0 : SAVE_DISP_EXTERNAL_FONT | SAVE_DISP_TEXT_SHADOW);
  const char *text = source == 2 ? extra : kanji;
  for (auto _ : state) Glyph_Draw(100, 100, text, 255, 255, 255);
  state.SetLabel(source == 0 ? "glyph file" : source == 1 ? "system font" : "extra glyph");
}
BENCHMARK(BM_Glyph)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
