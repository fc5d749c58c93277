// Fuzz target for scripts and the save file. The first byte picks what the rest is:
//   even: a script file, loaded as BOOT.WBI (with and without a label) and run for some steps
//         with the machine's commands; then disassembled, and the disassembly must assemble
//         to the same bytes, and disassemble again to the same text.
//   odd:  the save file tovan.sav, read at boot; every slot's label, the settings, and loading
//         each used slot and running its saved script at its saved program counter.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "common/archive.h"
#include "platform/plat.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/system/save.h"
#include "tools/scenario/scn.h"

enum { FUZZ_MAX_INPUT = 1 << 20, MAX_STEPS = 8 };

static const char *const kSeedScripts[] = {
    ".label \"START\"\n"
    "top:\n"
    "    add v1, 1\n"
    "    lt r0, v1, 3\n"
    "    jumpif r0, @top\n"
    "    msg \"text \\x81\\x40\"\n"
    "    call #sub\n"
    "    callscript \"TITLE\"\n"
    "    flag 3, 1\n"
    "    ticks 10\n"
    "    end\n"
    "sub:\n"
    "    div v1, 0\n"
    "    return\n",
    "set v2047, -70000\nset iv5, r1\nmul v5, 16777215\njump @0\n",
};

static std::string g_dir;
static std::vector<uint8_t> g_title;

static int QuietBox(const char *, const char *, int) { return PLAT_IDOK; }

static void Setup(void) {
  if (!g_dir.empty()) return;
  g_dir = Fuzz_ScratchDir();
  Plat_SetMessageHook(QuietBox);
  Plat_UseVirtualClock(1);
  Save_SetFolder(g_dir.c_str());
  std::string err;
  const char *title = "add v9, 1\nend\n";
  if (!Scn_Assemble(title, strlen(title), "title", &g_title, &err)) abort();
}

// An archive holding BOOT.WBI (the input, when given) and TITLE.WBI, opened for the player.
static void OpenArchive(const uint8_t *boot, size_t size) {
  Arc_Close();
  if (!Arc_BeginWrite(g_dir.c_str())) abort();
  if (boot) Arc_AddEntry("BOOT.WBI", boot, (int32_t)size, 0);
  Arc_AddEntry("TITLE.WBI", g_title.data(), (int32_t)g_title.size(), 0);
  if (!Arc_FinishWrite((g_dir + "tovan.dat").c_str())) abort();
  Arc_ReadDirectory(g_dir.c_str(), "tovan.dat");
  if (!ArcFile_Open()) abort();
}

static void RunSteps(void) {
  for (int i = 0; i < MAX_STEPS && Scr_Step(); i++) {
    g_mode = MODE_SCRIPT;
    Plat_AdvanceClock(16);
  }
}

static void FuzzScript(const uint8_t *data, size_t size) {
  OpenArchive(data, size);
  Save_SetDefaults();
  Game_Reset();
  Scr_Clear();
  g_game.pc = 0;
  if (Scr_Load("BOOT", nullptr)) RunSteps();
  g_game.pc = 0;
  if (Scr_Load("boot", "START")) RunSteps();
  Scr_Release();

  std::string text, err, again;
  int loads = Scn_ScriptFits(data, size);
  if (!Scn_Disassemble(data, size, "in", &text, &err)) {
    if (!loads) return;
    fprintf(stderr, "a file the player loads does not disassemble: %s\n", err.c_str());
    abort();
  }
  std::vector<uint8_t> bytes;
  if (!Scn_Assemble(text.data(), text.size(), "dis", &bytes, &err)) {
    fprintf(stderr, "disassembly does not assemble: %s\n", err.c_str());
    abort();
  }
  if (bytes.size() != size || (size && memcmp(bytes.data(), data, size) != 0)) {
    fprintf(stderr, "disassembly does not assemble to the same bytes\n");
    abort();
  }
  if (!Scn_Disassemble(bytes.data(), bytes.size(), "re", &again, &err) || again != text) {
    fprintf(stderr, "disassembly changed on the second round\n");
    abort();
  }
}

static void FuzzSave(const uint8_t *data, size_t size) {
  FILE *f = fopen((g_dir + "tovan.sav").c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  std::string err;
  std::vector<uint8_t> boot;
  const char *src = "add v1, 1\ncallscript \"TITLE\"\nreturn\n";
  if (!Scn_Assemble(src, strlen(src), "boot", &boot, &err)) abort();
  OpenArchive(boot.data(), boot.size());
  Save_Boot();
  volatile int sink = Save_SkipMode() + Save_TextSpeed() + Save_DisplayFlags() + Save_EffectsOff() +
                      Save_BgmLevel() + Save_SeLevel() + Save_VoiceLevel();
  (void)sink;
  for (int s = 0; s < SAVE_SLOT_COUNT; s++) {
    const char *label = Save_SlotLabel(s);
    if (label && strlen(label) > 12 + 32 + 3) abort();
    if (!Save_SlotUsed(s)) continue;
    Save_FromSlot(s);
    char name[GS_NAME32 + 1];
    memcpy(name, g_game.script_name, GS_NAME32);
    name[GS_NAME32] = 0;
    if (Scr_Load(name, nullptr)) RunSteps();
    Scr_Release();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > FUZZ_MAX_INPUT) return 0;
  Setup();
  if (data[0] % 2 == 0)
    FuzzScript(data + 1, size - 1);
  else
    FuzzSave(data + 1, size - 1);
  return 0;
}

extern "C" void TovanFuzzSeeds(void (*add)(const uint8_t *data, size_t size)) {
  Setup();
  for (const char *src : kSeedScripts) {
    std::vector<uint8_t> bytes = {0};
    std::vector<uint8_t> script;
    std::string err;
    if (!Scn_Assemble(src, strlen(src), "seed", &script, &err)) abort();
    bytes.insert(bytes.end(), script.begin(), script.end());
    add(bytes.data(), bytes.size());
  }
  // A save file with two used slots that resume inside BOOT, the rest of the block cut off.
  std::vector<uint8_t> save(1 + SAVE_FILE_SIZE, 0);
  save[0] = 1;
  SaveBlock *block = (SaveBlock *)malloc(sizeof(SaveBlock));
  memset(block, 0, sizeof *block);
  for (int s : {0, 3}) {
    GameState *g = &block->slots[s];
    strcpy(g->script_name, "BOOT");
    g->pc = s;
    g->call_depth = s / 3;
    strcpy(g->save_label, "label");
    g->stamp.used = 1;
    g->stamp.month0 = 4;
  }
  block->bgm_level = 5;
  memcpy(&save[1], block, sizeof *block);
  free(block);
  add(save.data(), save.size());
  add(save.data(), 1 + 266496 + 2 * SAVE_SLOT_SIZE);
}
