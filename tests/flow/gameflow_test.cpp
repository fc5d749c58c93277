// The game flow run in-process on a small game written to a temporary folder: modes, timers,
// page waits, choices, buttons, the title, loading a save and the commands around them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/archive.h"
#include "platform/plat.h"
#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/message.h"
#include "player/gfx/planes.h"
#include "player/gfx/sprite.h"
#include "platform/waveout.h"
#include "player/audio/sound.h"
#include "player/shell/shell.h"
#include "player/script/gameflow.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/script/script.h"
#include "player/shell/input.h"
#include "player/system/save.h"
#include "tests/game/game_builder.h"

namespace {

class GameFlowTest : public ::testing::Test {
 protected:
  TestGame game;
  bool started = false;

  void SetUp() override {
    Plat_UseVirtualClock(1);
    Plat_SetClock(1000);
    Inp_Reset();
    Tg_Begin(&game, "flow");
    ASSERT_FALSE(game.dir.empty());
    Tg_AddWindowImages(&game);
    Tg_AddSolid(&game, "BG1", 320, 240, Tg_Rgb(200, 0, 0));
    Tg_AddSolid(&game, "BTN", 60, 20, Tg_Rgb(0, 255, 0));
    Tg_AddScript(&game, "TITLE", "    wait -1\n", &err);
  }
  void TearDown() override {
    if (started) {
      Gfx_Term();
      Scr_Clear();
      Arc_Close();
    }
    std::string cmd = "rm -rf '" + game.dir + "'";
    (void)!system(cmd.c_str());
  }

  std::string err;

  // Writes the game with BOOT = source and starts the scenario engine.
  void Start(const std::string &boot) {
    ASSERT_TRUE(Tg_AddScript(&game, "BOOT", boot, &err)) << err;
    ASSERT_TRUE(Tg_Write(&game, &err)) << err;
    Arc_ReadDirectory(game.dir.c_str(), "tovan.dat");
    ASSERT_TRUE(ArcFile_Open());
    Save_SetFolder(game.dir.c_str());
    ASSERT_EQ(Sys_Init(), 1);
    started = true;
    Save_SetTextSpeed(SAVE_SPEED_NORMAL);
    ASSERT_EQ(g_mode, MODE_SCRIPT);
  }

  // One game step after the clock moved on by ms.
  int Step(uint32_t ms = 10) {
    Plat_AdvanceClock(ms);
    return Game_Step();
  }
  // Steps until the mode is `mode` (at most n steps of ms); true when reached.
  bool StepUntil(int mode, int n = 500, uint32_t ms = 10) {
    for (int i = 0; i < n && g_mode != mode; i++) Step(ms);
    return g_mode == mode;
  }
};

TEST_F(GameFlowTest, StartsTheBootScriptInScriptMode) {
  Start("    set v1, 7\n    wait -1\n");
  EXPECT_STREQ(g_game.script_name, "BOOT");
  Step();
  EXPECT_EQ(g_game.vars[1], 7);
  EXPECT_EQ(g_mode, MODE_TIMER);
  // The choice frame is loaded at start-up.
  EXPECT_NE(Spr_Find(SPR_CHOICE_FRAME_ID), nullptr);
}

TEST_F(GameFlowTest, TimerEndsStrictlyAfterItsTimeOrOnATap) {
  Start(
      "    wait 100\n    set v1, 1\n    wait 500\n    set v2, 1\n    wait 0\n    set v3, 1\n"
      "    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_TIMER);
  Step(100);
  EXPECT_EQ(g_mode, MODE_TIMER);  // 100 ms is not more than 100 ms
  Step(1);
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 1);
  Inp_Click(INP_PRIMARY);
  Step(10);
  EXPECT_EQ(g_mode, MODE_SCRIPT);  // the tap ended the 500 ms wait
  Step(0);
  EXPECT_EQ(g_game.vars[2], 1);
  // A timer of 0 ends at the first step in which the tick count moved on.
  EXPECT_EQ(g_mode, MODE_TIMER);
  Step(0);
  EXPECT_EQ(g_mode, MODE_TIMER);
  Step(1);
  EXPECT_EQ(g_mode, MODE_SCRIPT);
}

TEST_F(GameFlowTest, EndlessTimerIsOnlyLeftByATapJump) {
  Start("    tapjump @out\n    wait -1\nout:\n    set v4, 1\n    tapjump\n    wait -1\n");
  Step(0);  // tapjump ends the step
  Step(0);
  ASSERT_EQ(g_mode, MODE_TIMER);
  int32_t saved_jump = g_game.tap_jump;
  g_game.tap_jump = 0;  // first without the jump: taps, skipping and time do nothing
  Inp_Click(INP_PRIMARY);
  Step(10);
  Inp_SetSkip(1);
  Step(10);
  Step(600000);
  EXPECT_EQ(g_mode, MODE_TIMER);
  Inp_SetSkip(0);
  g_game.tap_jump = saved_jump;
  Inp_Click(INP_PRIMARY);  // the tap jump
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  Step(0);
  EXPECT_EQ(g_game.vars[4], 1);
  EXPECT_EQ(g_game.tap_jump, 0);  // cleared by the command without argument
}

TEST_F(GameFlowTest, SkipLockKeepsATapFromEndingATimerAndUsesTheTapUp) {
  Start("    skiplock 0\n    wait 500\n    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_TIMER);
  EXPECT_EQ(g_game.skip_lock, 1);
  Inp_Click(INP_PRIMARY);
  Step(10);
  EXPECT_EQ(g_mode, MODE_TIMER);
  EXPECT_EQ(Inp_TakeClick(), 0);  // consumed
  Step(500);
  EXPECT_EQ(g_mode, MODE_SCRIPT);
}

TEST_F(GameFlowTest, MessageTypesThenWaitsAndASecondaryClickHidesTheWindow) {
  Start("    showwindow\n    msg \"abcdef\"\n    set v1, 1\n    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_TEXT);
  EXPECT_TRUE(Win_IsShown());
  Step(40);
  Step(40);
  EXPECT_EQ(g_game.text_pos, 2);  // one character each 40 ms
  Step(20);
  EXPECT_EQ(g_game.text_pos, 2);
  Inp_Click(INP_PRIMARY);  // completes the page at once
  Step(1);
  EXPECT_EQ(g_mode, MODE_PAGE_WAIT);
  EXPECT_EQ(g_game.text_pos, 6);

  Inp_Click(INP_SECONDARY);
  Step();
  EXPECT_EQ(g_mode, MODE_WINDOW_HIDDEN);
  EXPECT_FALSE(Win_IsShown());
  Inp_Click(INP_SECONDARY);  // either kind shows it again
  Step();
  EXPECT_EQ(g_mode, MODE_PAGE_WAIT);
  EXPECT_TRUE(Win_IsShown());
  EXPECT_EQ(g_game.vars[1], 0);
  Inp_Direction(INP_RIGHT);  // right turns the page like a tap
  Step();
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 1);
  EXPECT_EQ(g_game.msg_text[0], 0);
}

TEST_F(GameFlowTest, MessageWhileTheWindowIsHiddenGoesOn) {
  Start("    msg \"abc\"\n    set v1, 1\n    wait -1\n");
  Step(0);
  EXPECT_EQ(g_game.vars[1], 1);
  EXPECT_EQ(g_mode, MODE_TIMER);
}

TEST_F(GameFlowTest, ChoicePickedByKeysAndByTapSetsRegisterZero) {
  Start(
      "    choices 0, 0, \"Alpha\", \"Beta\", \"Gamma\", \"Delta\"\n    set v1, r0\n"
      "    choices 0, 0, \"One\", \"Two\"\n    set v2, r0\n    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_CHOICE);
  EXPECT_EQ(g_game.choice_count, 4);
  EXPECT_EQ(g_choice_cursor, -1);
  Inp_Direction(INP_UP);  // up from no selection: the last choice
  Step();
  EXPECT_EQ(g_choice_cursor, 3);
  int x, y;
  Inp_GetPointer(&x, &y);
  EXPECT_EQ(x, 55);
  EXPECT_EQ(y, 91 + 36);
  Inp_Click(INP_PRIMARY);
  Step();
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  EXPECT_EQ(g_game.regs[0], 4);
  EXPECT_EQ(g_game.choice_count, 0);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 4);

  ASSERT_EQ(g_mode, MODE_CHOICE);
  // Hit test: 54 < x < 55 + 6 x 3 and the row's 12 pixels.
  Inp_SetPointer(72, 91 + 12 + 11);
  Step();
  EXPECT_EQ(g_choice_cursor, 1);
  Inp_SetPointer(73, 91 + 12);
  Step();
  EXPECT_EQ(g_choice_cursor, -1);
  Inp_SetPointer(55, 91 + 12);
  Inp_Click(INP_PRIMARY);
  Step();
  EXPECT_EQ(g_game.regs[0], 2);
  Step(0);
  EXPECT_EQ(g_game.vars[2], 2);
}

TEST_F(GameFlowTest, ChoiceWithTargetsJumpsAndSecondaryClickHidesTheChoices) {
  Start(
      "    clearchoices\n    addchoice \"X\", @tx\n    addchoice \"Y\", @ty\n    showchoices\n"
      "tx:\n    set v1, 1\n    wait -1\nty:\n    set v1, 2\n    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_CHOICE);
  Inp_Click(INP_SECONDARY);
  Step();
  EXPECT_EQ(g_mode, MODE_CHOICE_HIDDEN);
  Inp_Click(INP_PRIMARY);
  Step();
  EXPECT_EQ(g_mode, MODE_CHOICE);
  Inp_SetPointer(56, 91 + 12 + 2);
  Inp_Click(INP_PRIMARY);
  Step();
  Step(0);
  EXPECT_EQ(g_game.vars[1], 2);
}

TEST_F(GameFlowTest, ChoiceCommandsRefuseWrongArguments) {
  Start(
      "    clearchoices\n    addchoice 5, @t\n    set v1, 1\n    choices 0, 0, \"A\", 3, \"B\"\n"
      "    set v2, 1\nt:\n    wait -1\n");
  Step(0);  // addchoice with a number ends the step and adds nothing
  EXPECT_EQ(g_game.choice_count, 0);
  EXPECT_EQ(g_game.vars[1], 0);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 1);
  EXPECT_EQ(g_mode, MODE_SCRIPT);  // a number among the texts: nothing shown
  EXPECT_EQ(g_game.choice_count, 1);
}

TEST_F(GameFlowTest, ButtonSelectedByThePointerAndClicked) {
  Start(
      "    sprload \"BTN\"\n    set v10, r0\n    clearbuttons\n    button 0, 100, 100, 120, 40, v10\n"
      "    buttontarget 0, @hit\n    button 1, 300, 300, 100, 40, 0\n    buttons\n"
      "    wait -1\nhit:\n    set v1, 9\n    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_BUTTONS);
  EXPECT_EQ(g_game.redraw_deferred, 0);
  const Button &b = g_game.buttons[0];
  EXPECT_EQ(b.x, 50);
  EXPECT_EQ(b.y, 50);
  EXPECT_EQ(b.w, 60);
  EXPECT_EQ(b.h, 20);
  Sprite *sp = Spr_Find(g_game.vars[10]);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->visible, 0);
  Inp_SetPointer(109, 69);
  Step();
  EXPECT_EQ(g_choice_cursor, 0);
  EXPECT_EQ(sp->visible, 1);
  Inp_SetPointer(110, 69);  // just outside
  Step();
  EXPECT_EQ(g_choice_cursor, -1);
  EXPECT_EQ(sp->visible, 0);
  Inp_Direction(INP_DOWN);  // the next active button; the inactive one is passed over
  Step();
  EXPECT_EQ(g_choice_cursor, 0);
  EXPECT_EQ(sp->visible, 1);
  // A rectangle reaching past the 32-bit range (a damaged save) still holds the pointer.
  Button kept = b;
  g_game.buttons[0].x = 100;
  g_game.buttons[0].w = INT32_MAX;
  g_game.buttons[0].h = INT32_MAX;
  Inp_SetPointer(300, 200);
  Step();
  EXPECT_EQ(g_choice_cursor, 0);
  g_game.buttons[0] = kept;
  Inp_SetPointer(109, 69);
  Step();
  Inp_Click(INP_PRIMARY);
  Step();
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 9);
}

TEST_F(GameFlowTest, ButtonPollReportsTheButtonUnderThePointerAndTheClick) {
  Start(
      "    clearbuttons\n    button 2, 0, 0, 40, 40, 0\n    buttontarget 2, 5\n"
      "    pollbuttons v1, v2\n    pollbuttons v3, v4\n    pollbuttons v5, v6\n    wait -1\n");
  Inp_SetPointer(300, 200);
  Step(0);
  EXPECT_EQ(g_game.vars[1], -1);
  EXPECT_EQ(g_game.vars[2], 1);
  Inp_SetPointer(5, 5);
  Inp_Click(INP_PRIMARY);
  Step(0);
  EXPECT_EQ(g_game.vars[3], 2);
  EXPECT_EQ(g_game.vars[4], 0);
  // A rectangle reaching past the 32-bit range (a damaged save) still holds the pointer.
  g_game.buttons[2].x = g_game.buttons[2].y = 100;
  g_game.buttons[2].w = g_game.buttons[2].h = INT32_MAX;
  Inp_SetPointer(300, 200);
  Step(0);
  EXPECT_EQ(g_game.vars[5], 2);
}

TEST_F(GameFlowTest, BackToTitleResetsAndLoadsTheTitleScript) {
  Start("    set v1, 5\n    bgm \"m1\"\n    wait -1\n");
  Step(0);
  EXPECT_STREQ(g_game.bgm_name, "M1");
  Game_BackToTitle();
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  EXPECT_STREQ(g_game.script_name, "TITLE");
  EXPECT_EQ(g_game.vars[1], 0);
  EXPECT_EQ(g_game.bgm_name[0], 0);
  EXPECT_NE(Spr_Find(SPR_CHOICE_FRAME_ID), nullptr);
  PlatStat st;
  EXPECT_TRUE(Plat_Stat((game.dir + "tovan.sav").c_str(), &st));  // the save file is written
}

TEST_F(GameFlowTest, MovieThatCannotOpenRestartsTheTitleMusic) {
  ASSERT_TRUE(Tg_AddScript(&game, "TITLE", "    movie \"op.mpg\"\n    set v1, 1\n    wait -1\n", &err));
  Start("    goto \"TITLE\"\n");
  Step(0);  // the goto and the movie run in one step
  EXPECT_STREQ(g_game.script_name, "TITLE");
  EXPECT_EQ(g_mode, MODE_SCRIPT);
  EXPECT_STREQ(g_game.bgm_name, "S02");
  EXPECT_EQ(g_game.bgm_loop, 1);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 1);
}

TEST_F(GameFlowTest, SaveAtAMessageResumesWithTheWholeMessageWaiting) {
  Start(
      "    showwindow\n    bg 13, \"bg1\", 0, 0\n    se \"loop\", 1\n    se \"once\", 0\n"
      "    speaker \"Ann\"\n    msg \"Hello there\"\n    msg \"Later\"\n    wait -1\n");
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  EXPECT_STREQ(g_game.bg_name, "BG1");
  EXPECT_EQ(g_game.bg_h_align, 3);
  EXPECT_EQ(g_game.bg_v_align, 1);
  Save_ToSlot(0);
  EXPECT_TRUE(Save_SlotUsed(0));
  Inp_Click(INP_PRIMARY);
  Step();
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  EXPECT_STREQ(g_game.msg_text, "Later");

  Game_BeginLoad(0);
  EXPECT_EQ(g_mode, MODE_EFFECT);
  EXPECT_FALSE(Win_IsShown());
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT, 200, 20));
  EXPECT_STREQ(g_game.msg_text, "Hello there");
  EXPECT_EQ(g_game.text_pos, 11);  // the whole message is shown
  EXPECT_TRUE(Win_IsShown());
  EXPECT_STREQ(g_game.script_name, "BOOT");
  // The background was rebuilt and shown.
  EXPECT_EQ(planes[PLANE_DISPLAY][10 * SCREEN_W + 10], Tg_Rgb(200, 0, 0));
  // Both effect names are kept in the record (only the looping one is played again).
  EXPECT_STREQ(g_game.se_names[0], "LOOP");
  EXPECT_STREQ(g_game.se_names[1], "ONCE");
  Inp_Click(INP_PRIMARY);
  Step();
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  EXPECT_STREQ(g_game.msg_text, "Later");
}

// Loading a save plays the looping effects of the saved record again; one-shot effects stay
// silent. Both are stopped by the load's fade, so only a restart can make one play.
TEST_F(GameFlowTest, LoadRestartsLoopingEffectsButNotOneShotOnes) {
  ASSERT_TRUE(Tg_AddEffect(&game, "LOOP", 440, 300, &err)) << err;
  ASSERT_TRUE(Tg_AddEffect(&game, "ONCE", 660, 3000, &err)) << err;
  Start("    showwindow\n    se \"loop\", 1\n    se \"once\", 0\n    msg \"Hello\"\n    wait -1\n");
  snprintf(g_module_dir, sizeof g_module_dir, "%s", game.dir.c_str());
  WaveDev_Configure("null", nullptr);
  Snd_Init();
  struct SoundOff {
    ~SoundOff() { Snd_Term(); }
  } sound_off;
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  ASSERT_TRUE(Snd_IsSePlaying(0));
  ASSERT_TRUE(Snd_IsSePlaying(1));
  Save_ToSlot(0);

  Game_BeginLoad(0);
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT, 200, 20));
  EXPECT_STREQ(g_game.se_names[0], "LOOP");
  EXPECT_STREQ(g_game.se_names[1], "ONCE");
  EXPECT_TRUE(Snd_IsSePlaying(0));   // the looping effect plays again
  EXPECT_FALSE(Snd_IsSePlaying(1));  // the one-shot effect does not
  Step(1000);
  EXPECT_TRUE(Snd_IsSePlaying(0));  // and keeps looping
}

TEST_F(GameFlowTest, SaveAtAChoiceResumesWithTheChoicesAndNoHighlight) {
  Start("    choices 0, 0, \"A\", \"B\"\n    set v1, r0\n    wait -1\n");
  Step(0);
  ASSERT_EQ(g_mode, MODE_CHOICE);
  Save_ToSlot(3);
  Inp_Direction(INP_DOWN);
  Step();
  EXPECT_EQ(g_choice_cursor, 0);
  Game_BeginLoad(3);
  ASSERT_TRUE(StepUntil(MODE_CHOICE, 200, 20));
  EXPECT_EQ(g_choice_cursor, -1);
  EXPECT_EQ(g_game.choice_count, 2);
  EXPECT_TRUE(Win_IsShown());  // the choice list is on the window layer
  Inp_SetPointer(56, 91 + 13);
  Inp_Click(INP_PRIMARY);
  Step();
  Step(0);
  EXPECT_EQ(g_game.vars[1], 2);
}

TEST_F(GameFlowTest, SoundSlotBookkeeping) {
  Start(
      "    bgm \"m1\", 1\n    bgm \"M1\", 0\n"
      "    se \"a\", 0\n    se \"b\", 1\n    se \"c\", 0\n    se \"d\", 0\n"
      "    se \"e\", 0\n    se \"f\", 0\n    se \"g\", 0\n    se \"h\", 0\n    set v1, r0\n"
      "    se \"i\", 0\n    set v2, r0\n    sestop 30001\n    set v3, 1\n"
      "    voice \"x\"\n    set v4, r0\n    voicewait 31000\n    set v5, 1\n"
      "    sestop 29999\n    seclear\n    bgmtime\n    set v6, r0\n    wait -1\n");
  Step(0);
  EXPECT_STREQ(g_game.bgm_name, "M1");
  EXPECT_EQ(g_game.bgm_loop, 1);  // the same music goes on with its first loop flag
  EXPECT_EQ(g_game.vars[1], 30007);
  EXPECT_EQ(g_game.vars[2], 30007);  // all slots busy: R0 unchanged
  EXPECT_EQ(g_game.vars[3], 1);      // a looping effect stops at once
  EXPECT_EQ(g_game.vars[4], 31000);
  EXPECT_EQ(g_game.vars[5], 1);      // a voice that is not playing is not waited for
  EXPECT_EQ(g_game.voice_names[0][0], 0);
  for (int s = 0; s < GS_SE_SLOTS; s++) EXPECT_EQ(g_game.se_names[s][0], 0);
  EXPECT_GE(g_game.vars[6], 0);
}

TEST_F(GameFlowTest, PictureCommandsKeepTheirState) {
  Start(
      "    rule 0, \"a_very_long_rule_image_name_that_runs_past_its_field\"\n"
      "    defer\n    set v1, 1\n    transition 0, 0\n    sprloadat \"btn\", 40, 60, 0, 8\n"
      "    set v2, r0\n    sprmove v2, 200, 60, 0\n    set v3, 1\n    toneoff\n    wait -1\n");
  Step(0);
  EXPECT_EQ(strlen(g_game.rule_name), 31u);
  EXPECT_EQ(strncmp(g_game.rule_name, "a_very_long_rule_image_name_tha", 31), 0);
  Step(0);
  EXPECT_EQ(g_game.vars[1], 1);
  EXPECT_EQ(g_game.redraw_deferred, 0);  // set, then cleared by the transition
  EXPECT_EQ(g_mode, MODE_EFFECT);
  Step(0);
  EXPECT_EQ(g_mode, MODE_SCRIPT);  // the transition of 0 ms ended at once
  Step(0);
  ASSERT_EQ(g_mode, MODE_EFFECT);
  Sprite *sp = Spr_Find(g_game.vars[2]);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->layer, 2);
  Step(0);  // the move of 0 ms lands at once
  EXPECT_EQ(sp->x, 100);
  EXPECT_EQ(sp->y, 30);
  Step(0);
  EXPECT_EQ(g_game.vars[3], 1);
}

// A tap during the load's fade never runs the old scene's tap jump: the load completes as
// chosen, and the tap (spent on the fade) does not turn the loaded page.
TEST_F(GameFlowTest, TapDuringTheLoadFadeKeepsTheChosenLoad) {
  Start("    showwindow\n    msg \"Hello\"\n    tapjump @away\n    wait -1\n"
        "away:\n    set v5, 1\n    wait -1\n");
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  Save_ToSlot(0);  // no tap jump at this page
  Inp_Click(INP_PRIMARY);
  ASSERT_TRUE(StepUntil(MODE_TIMER));
  ASSERT_GT(g_game.tap_jump, 0);

  Game_BeginLoad(0);
  Step(100);
  Inp_Click(INP_PRIMARY);
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT, 200, 20));
  EXPECT_EQ(g_game.vars[5], 0);
  EXPECT_STREQ(g_game.msg_text, "Hello");
  for (int i = 0; i < 10; i++) Step();
  EXPECT_EQ(g_mode, MODE_PAGE_WAIT) << "the tap of the fade turned the loaded page";
}

// Every message has a read flag of its own: on a fresh save only the pages shown are marked,
// and the numbers are the same when the scenario runs again.
TEST_F(GameFlowTest, EachMessageMarksAFlagOfItsOwn) {
  Start("    showwindow\n    msg \"one\"\n    msg \"two\"\n    msg \"three\"\n    wait -1\n");
  auto marked = [] {
    std::vector<int> out;
    for (int n = 0; n < 4096; n++)
      if (Read_Get(n)) out.push_back(n);
    return out;
  };
  ASSERT_TRUE(marked().empty());
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  std::vector<int> first = marked();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0], 0) << "flag 0 is no longer the shared flag";
  Inp_Click(INP_PRIMARY);
  Step();
  ASSERT_TRUE(StepUntil(MODE_PAGE_WAIT));
  std::vector<int> two = marked();
  ASSERT_EQ(two.size(), 2u);

  // Again from the start: the same flags, so read-only skipping passes the first two pages and
  // stops at the third, which was never shown.
  Save_SetSkipMode(SAVE_SKIP_READ_ONLY);
  g_game.pc = 0;
  Win_Hide();
  memset(g_game.msg_text, 0, sizeof g_game.msg_text);
  g_game.text_pos = 0;
  ASSERT_TRUE(Scr_Load("BOOT", nullptr));
  g_mode = MODE_SCRIPT;
  Inp_SetSkip(1);
  for (int i = 0; i < 200 && !(g_mode == MODE_PAGE_WAIT && !Inp_IsSkipping()); i++) Step();
  EXPECT_EQ(marked().size(), 3u);
  EXPECT_STREQ(g_game.msg_text, "three");
  EXPECT_FALSE(Inp_IsSkipping());
  EXPECT_EQ(marked()[0], first[0]);
}

}  // namespace
