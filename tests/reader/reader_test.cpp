// The reading modules in-process on a small game: the quick slot's file, the history's record
// of pages and its limits, the pause of auto mode and the confirmations' settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/archive.h"
#include "platform/plat.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/shell/input.h"
#include "player/system/automode.h"
#include "player/system/backlog.h"
#include "player/system/confirm.h"
#include "player/system/hostconf.h"
#include "player/system/menu.h"
#include "player/system/notice.h"
#include "player/system/quicksave.h"
#include "player/system/save.h"
#include "tests/game/game_builder.h"

namespace {

// Runs a generated game in the test's own process and checks state, files and pixels after each
// action. The fixture resets shared state in SetUp, then Start packs the boot script given by a
// test, opens the archive and initialises the system. From there Step moves a virtual clock and
// runs one game step, so timing doesn't depend on the machine. Tests usually go through StepUntil
// to a waiting page, act on it, and use Turn to read on. ReadFile gives raw bytes for comparing
// saved files.
std::vector<char> ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class ReaderTest : public ::testing::Test {
 protected:
  TestGame game;
  std::string err;
  // Set only once Sys_Init has succeeded, so TearDown doesn't shut down a system that never came
  // up.
  bool started = false;
  void SetUp() override {
    Plat_UseVirtualClock(1);
    Plat_SetClock(1000);
    Inp_Reset();
    Notice_Reset();
    Backlog_Clear();
    HostConf_Reset();
    Tg_Begin(&game, "reader");
    ASSERT_FALSE(game.dir.empty());
    Tg_AddWindowImages(&game);
    Tg_AddScript(&game, "TITLE", "    wait -1\n", &err);
  }
  void TearDown() override {
    Auto_Stop();
    if (started) {
      Gfx_Term();
      Scr_Clear();
      Arc_Close();
    }
    (void)!system(("rm -rf '" + game.dir + "'").c_str());
  }
  void Start(const std::string &boot) {
    // The order matters: the script has to be in the game before Tg_Write puts it on disk, and the
    // directory is read before the archive is opened.
    ASSERT_TRUE(Tg_AddScript(&game, "BOOT", boot, &err)) << err;
    ASSERT_TRUE(Tg_Write(&game, &err)) << err;
    Arc_ReadDirectory(game.dir.c_str(), "tovan.dat");
    ASSERT_TRUE(ArcFile_Open());
    Save_SetFolder(game.dir.c_str());
    ASSERT_EQ(Sys_Init(), 1);
    started = true;
    Save_SetTextSpeed(SAVE_SPEED_INSTANT);
  }
  void Step(uint32_t ms = 10) {
    Plat_AdvanceClock(ms);
    Game_Step();
  }
  // Takes no step if the mode is already reached. The default 500 steps of 10 ms allow 5 seconds
  // of virtual time.
  bool StepUntil(int mode, int n = 500) {
    for (int i = 0; i < n && g_mode != mode; i++) Step();
    return g_mode == mode;
  }
  // The step after the click lets the game act on it; without it, a following StepUntil for the
  // page wait would return at once on the old page.
  void Turn() {
    Inp_Click(INP_PRIMARY);
    Step();
  }
};

TEST_F(ReaderTest, QuickSaveLeavesTheSaveFileAsItWasAndLoadsBack) {
  Start("    showwindow\n    msg \"one\"\n    msg \"two\"\n    wait -1\n");
  ASSERT_EQ(QSave_Save(), QSAVE_NOT_HERE);  // not while the script runs
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  // Puts a save file on disk first, to have bytes to compare after the quick save.
  ASSERT_TRUE(Save_Write());
  std::vector<char> before = ReadFile(game.dir + "tovan.sav");
  ASSERT_EQ(before.size(), (size_t)SAVE_FILE_SIZE);
  EXPECT_EQ(QSave_Save(), QSAVE_OK);
  EXPECT_TRUE(ReadFile(game.dir + "tovan.sav") == before);
  std::vector<char> q = ReadFile(game.dir + "tovan.qsv");
  ASSERT_EQ(q.size(), QSAVE_HEADER_SIZE + sizeof(GameState));
  EXPECT_EQ(std::string(q.data(), 4), "TQSV");
  // Pins where the page's text lies in the stored record, counted from the end of the header.
  EXPECT_EQ(std::string(&q[QSAVE_HEADER_SIZE + 17864]), "one");
  EXPECT_NE(std::string(Notice_Text()), "");

  // Moves on to "two" so that finding "one" after the load proves the state came back.
  Turn();
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  ASSERT_STREQ(g_game.msg_text, "two");
  EXPECT_EQ(QSave_Load(), QSAVE_OK);
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  EXPECT_STREQ(g_game.msg_text, "one");
}

TEST_F(ReaderTest, DamagedOrMissingQuickSlotIsRefused) {
  Start("    showwindow\n    msg \"one\"\n    wait -1\n");
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  EXPECT_EQ(QSave_Load(), QSAVE_MISSING);
  ASSERT_EQ(QSave_Save(), QSAVE_OK);
  std::string path = game.dir + "tovan.qsv";
  std::vector<char> good = ReadFile(path);
  // With cut at 0, the byte at offset `at` is altered; otherwise `cut` bytes are dropped from the
  // end, and cutting the full size leaves an empty file.
  struct Case { const char *what; size_t at; int cut; } cases[] = {
      {"a changed record byte", 10000, 0}, {"a changed magic", 0, 0}, {"a changed size", 8, 0},
      {"a short file", 0, 100}, {"an empty file", 0, (int)good.size()},
  };
  for (const Case &c : cases) {
    std::vector<char> bad = good;
    if (c.cut) bad.resize(bad.size() - (size_t)c.cut);
    else bad[c.at] ^= 0x5A;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the load reads them.
    std::ofstream(path, std::ios::binary).write(bad.data(), (std::streamsize)bad.size());
    EXPECT_EQ(QSave_Load(), QSAVE_DAMAGED) << c.what;
    EXPECT_EQ(g_mode, MODE_PAGE_WAIT) << c.what;  // nothing started
  }
}

TEST_F(ReaderTest, HistoryKeepsTheLastPagesWithSpeakerTextAndVoice) {
  // The script makes 302 pages: two from the first message, then p0 to p299.
  std::string src = "    showwindow\n    voice \"v1\"\n    speaker \"Ann\"\n    msg \"first\\x0A\\x0A\\x0Apage two\"\n";
  for (int i = 0; i < 300; i++) src += "    speaker \"\"\n    msg \"p" + std::to_string(i) + "\"\n";
  Start(src + "    wait -1\n");
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  ASSERT_EQ(Backlog_Count(), 1);
  const char *speaker, *text, *voice;
  int len;
  ASSERT_TRUE(Backlog_Page(0, &speaker, &text, &len, &voice));
  EXPECT_STREQ(speaker, "Ann");
  EXPECT_EQ(std::string(text, (size_t)len), "first\n\n\n");  // the first page ends at its break
  // The script's "v1" is recorded in capitals.
  EXPECT_STREQ(voice, "V1");
  Turn();
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  ASSERT_EQ(Backlog_Count(), 2);
  Backlog_Page(1, &speaker, &text, &len, &voice);
  EXPECT_EQ(std::string(text, (size_t)len), "page two");
  // The voice belongs to the message's first page only.
  EXPECT_STREQ(voice, "");
  for (int i = 0; i < 300; i++) {
    Turn();
    ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  }
  EXPECT_EQ(Backlog_Count(), BACKLOG_PAGES);
  Backlog_Page(BACKLOG_PAGES - 1, nullptr, &text, &len, nullptr);
  EXPECT_EQ(std::string(text, (size_t)len), "p299");
  Backlog_Page(0, nullptr, &text, &len, nullptr);
  // The oldest pages drop out first: with p299 last, index 0 holds p(300 - BACKLOG_PAGES).
  EXPECT_EQ(std::string(text, (size_t)len), "p" + std::to_string(300 - BACKLOG_PAGES));

  // Opened, it starts at the newest page and takes the game's place until closed.
  std::vector<uint16_t> display(planes[PLANE_DISPLAY], planes[PLANE_DISPLAY] + PLANE_PIXELS);
  ASSERT_TRUE(Backlog_Open(0));
  EXPECT_EQ(Backlog_Cursor(), BACKLOG_PAGES - 1);
  // The newest page sits in the last visible row.
  EXPECT_EQ(Backlog_Top(), BACKLOG_PAGES - BACKLOG_VISIBLE);
  Backlog_WndProc(0, WND_MOUSEWHEEL, (uintptr_t)(intptr_t)10, 0);
  EXPECT_EQ(Backlog_Cursor(), BACKLOG_PAGES - 11);
  // Scrolling far past the end from an older page stops at the newest and leaves the history open;
  // only a further scroll from there closes it.
  Backlog_WndProc(0, WND_MOUSEWHEEL, (uintptr_t)(intptr_t)-1000, 0);
  EXPECT_EQ(Backlog_Cursor(), BACKLOG_PAGES - 1);
  EXPECT_TRUE(Backlog_IsOpen());
  Backlog_WndProc(0, WND_MOUSEWHEEL, (uintptr_t)(intptr_t)-1, 0);  // past the newest
  EXPECT_FALSE(Backlog_IsOpen());
  EXPECT_TRUE(std::vector<uint16_t>(planes[PLANE_DISPLAY], planes[PLANE_DISPLAY] + PLANE_PIXELS) == display);
}

TEST_F(ReaderTest, AutoPauseFollowsTheHostSettings) {
  EXPECT_EQ(Auto_PauseMs(0), 2000u);
  // 2000 + 37 * 100 = 5700 with the default settings.
  EXPECT_EQ(Auto_PauseMs(37), 5700u);
  HostConf_SetInt(HOSTCONF_AUTO_PAUSE_MS, 500);
  HostConf_SetInt(HOSTCONF_AUTO_PAUSE_PER_CHAR_MS, 10);
  EXPECT_EQ(Auto_PauseMs(30), 800u);
  // A page of 3 characters with no voice turns 530 ms after it waits.
  Start("    showwindow\n    msg \"abc\"\n    msg \"d\"\n    wait -1\n");
  // 500 + 3 * 10 = 530; the steps of 1 ms below keep the overshoot within the 3 ms allowed.
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  Auto_Toggle();
  uint32_t from = Plat_Ticks();
  while (g_mode == MODE_PAGE_WAIT && Plat_Ticks() - from < 5000) Step(1);
  uint32_t took = Plat_Ticks() - from;
  EXPECT_GE(took, 530u);
  EXPECT_LE(took, 533u);
  EXPECT_TRUE(Auto_IsOn());
}

// Ran records its argument here; -1 means it hasn't run.
int g_ran = -1;
void Ran(int arg) { g_ran = arg; }

TEST_F(ReaderTest, ConfirmationsAskUnlessTheirSettingIsOff) {
  Start("    wait -1\n");
  g_ran = -1;
  // Returns 0 when the question is put up and the action held back, 1 when the action ran at once.
  EXPECT_EQ(Confirm_Ask(CONFIRM_OVERWRITE, 4, Ran), 0);
  EXPECT_EQ(g_ran, -1);
  EXPECT_EQ(Menu_Depth(), 1);
  EXPECT_TRUE(Confirm_Pending());
  Menu_CloseAll();  // closing without an answer is a no
  EXPECT_TRUE(Confirm_Command(CONFIRM_NO));
  EXPECT_EQ(g_ran, -1);
  Confirm_Ask(CONFIRM_QUIT, 7, Ran);
  // The held action and its argument outlast the menu, so the yes that follows still runs it with
  // 7.
  Menu_CloseAll();
  EXPECT_TRUE(Confirm_Command(CONFIRM_YES));
  EXPECT_EQ(g_ran, 7);
  g_ran = -1;
  HostConf_SetInt(HOSTCONF_CONFIRM_TITLE, 0);
  EXPECT_EQ(Confirm_Ask(CONFIRM_TITLE, 3, Ran), 1);
  EXPECT_EQ(g_ran, 3);
  EXPECT_EQ(Menu_Depth(), 0);
  Confirm_Term();
}

}  // namespace
