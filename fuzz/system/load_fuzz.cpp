// Loading a saved game: the input is the game-state record of a save slot (a shorter input
// keeps the rest of a valid record), loaded the way the system menu's load entry does it over
// a small game (scripts, window images, a sprite and a background), then stepped a few times
// on the virtual clock with the pointer moving and clicking: names, sprites, buttons, message
// text, choices and the call stack of the record all come from outside.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "common/archive.h"
#include "common/formats.h"
#include "platform/plat.h"
#include "player/audio/mixer.h"
#include "player/gfx/gfx.h"
#include "player/gfx/sprite.h"
#include "player/shell/input.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/system/save.h"
#include "tools/scenario/scn.h"

enum { FUZZ_STEPS = 12 };

static std::string g_dir;

static int QuietBox(const char *, const char *, int) { return PLAT_IDOK; }

static std::vector<uint8_t> Image(uint32_t w, uint32_t h, int alpha) {
  size_t n = (size_t)w * h;
  std::vector<uint8_t> b(IMG_HEADER_SIZE + n * (alpha ? 3 : 2));
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, alpha ? (uint32_t)IMG_ALPHA_PRESENT : 0u};
  memcpy(b.data(), &hdr, sizeof hdr);
  for (size_t i = IMG_HEADER_SIZE; i < b.size(); i++) b[i] = (uint8_t)(i * 37);
  return b;
}

static void AddScript(const char *name, const char *src) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!Scn_Assemble(src, strlen(src), name, &bytes, &err)) abort();
  Arc_AddEntry(name, bytes.data(), (int32_t)bytes.size(), 0);
}

static void AddImage(const char *name, uint32_t w, uint32_t h, int alpha) {
  std::vector<uint8_t> b = Image(w, h, alpha);
  Arc_AddEntry(name, b.data(), (int32_t)b.size(), 0);
}

static void Setup(void) {
  if (!g_dir.empty()) return;
  g_dir = Fuzz_ScratchDir();
  Plat_SetMessageHook(QuietBox);
  Plat_UseVirtualClock(1);
  Save_SetFolder(g_dir.c_str());
  if (!Arc_BeginWrite(g_dir.c_str())) abort();
  AddScript("BOOT.WBI", "top:\n    msg \"a\"\n    add v1, 1\n    jump @top\n");
  AddScript("TITLE.WBI", "end\n");
  AddImage("FRAME1.WBM", 312, 72, 1);
  AddImage("FRAME8.WBM", 164, 160, 1);
  AddImage("FRAME9.WBM", 164, 160, 1);
  AddImage("FPARTS0.WBM", 96, 12, 1);
  AddImage("FONTEX.WBM", 96, 12, 1);
  AddImage("SPR.WBM", 40, 30, 1);
  AddImage("BG.WBM", 320, 240, 0);
  if (!Arc_FinishWrite((g_dir + "tovan.dat").c_str())) abort();
  Arc_ReadDirectory(g_dir.c_str(), "tovan.dat");
  if (!ArcFile_Open()) abort();
  Mix_Create(22050);
  if (!Sys_Init()) abort();
  atexit([] { Gfx_Term(); });
}

// A record that resumes inside BOOT with a sprite, a background, text on the page and a choice.
static void ValidRecord(GameState *g) {
  memset(g, 0, sizeof *g);
  strcpy(g->script_name, "BOOT");
  g->pc = 1;
  strcpy(g->save_label, "label");
  strcpy(g->bg_name, "BG");
  strcpy(g->msg_text, "text \x82\xA0\n[c255,0,0]more");
  g->text_pos = 3;
  Sprite *s = &g->sprites[0];
  strcpy(s->name, "SPR.WBM");
  s->id = 5;
  s->image = 1;
  s->visible = 1;
  s->x = 10, s->y = 20, s->w = 40, s->h = 30;
  g->sprites[1] = *s;
  g->sprites[1].id = 6;
  g->sprites[1].parent = 5;
  g->buttons[0] = {5, 0, 0, 40, 30, 2};
  g->call_depth = 1;
  strcpy(g->calls[0].script, "TITLE");
  strcpy(g->choice_text[0], "one");
  g->choice_target[0] = 0;
  g->choice_count = 1;
  g->stamp.used = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > sizeof(GameState)) return 0;
  Setup();
  GameState *slot = &g_save.slots[0];
  ValidRecord(slot);
  if (size) memcpy(slot, data, size);
  slot->stamp.used = 1;
  Game_BeginLoad(0);
  Game_FinishLoad();
  // The pointer wanders over the screen and clicks now and then, so page waits, choices and
  // buttons of the record see it; halfway, the record's first sprite starts a move.
  for (int i = 0; i < FUZZ_STEPS; i++) {
    Inp_SetPointer((i * 53) % 320, (i * 37) % 240);
    if (i % 4 == 3) Inp_Click(i % 8 == 3 ? INP_PRIMARY : INP_SECONDARY);
    if (i == FUZZ_STEPS / 2 && g_game.sprites[0].id) {
      g_game.regs[0] = g_game.sprites[0].id;
      Spr_Move(g_game.sprites[0].id, 300, 200, 100);
    }
    Game_Step();
    Plat_AdvanceClock(40);
  }
  Game_BackToTitle();
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  GameState g;
  ValidRecord(&g);
  add((const uint8_t *)&g, sizeof g);
  add((const uint8_t *)&g, offsetof(GameState, buttons));  // the sprites changed, the rest kept
}
