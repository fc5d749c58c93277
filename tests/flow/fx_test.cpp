// Screen transitions checked by pixel at chosen steps on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/formats.h"
#include "platform/plat.h"
#include "player/gfx/fx.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/planes.h"
#include "player/gfx/sprite.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "tests/flow/flow_support.h"

namespace {

const uint16_t kOld = 0x1234;
const uint16_t kNew = 0xF81F;

uint16_t &Px(int plane, int x, int y) { return planes[plane][y * SCREEN_W + x]; }

// A picture in which every pixel tells its own place (its index in row order, plus a salt that
// tells the two pictures apart), so a copy from the wrong place shows.
uint16_t Tag(int x, int y, int salt) { return (uint16_t)((x + y * SCREEN_W + salt) & 0xFFFF); }

void FillTagged(int plane, int salt) {
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) Px(plane, x, y) = Tag(x, y, salt);
}
void FillPlane(int plane, uint16_t v) {
  for (int i = 0; i < PLANE_PIXELS; i++) planes[plane][i] = v;
}

uint16_t Fade32(uint16_t o, uint16_t n, int s) {
  auto f = [&](uint32_t m) { return (((o & m) * (32 - s) + (n & m) * s) >> 5) & m; };
  return (uint16_t)(f(0xF800) | f(0x07E0) | f(0x001F));
}

class FxTest : public FlowFixture {
 protected:
  // Old picture on the display, new one composed into the scene plane.
  void Pictures(bool tagged) {
    if (tagged) {
      FillTagged(PLANE_DISPLAY, 0);
      FillTagged(PLANE_SCENE, 5000);
    } else {
      FillPlane(PLANE_DISPLAY, kOld);
      FillPlane(PLANE_SCENE, kNew);
    }
  }
  // Starts an effect at t = 1000 and draws step 0.
  void Begin(int effect, int duration) {
    Plat_SetClock(1000);
    Fx_Start(effect, duration);
    ASSERT_EQ(g_mode, MODE_EFFECT);
    EXPECT_EQ(Fx_Step(), 0);
    EXPECT_EQ(g_fx.cur_step, 0);
  }
  int StepAt(uint32_t t) {
    Plat_SetClock(1000 + t);
    return Fx_Step();
  }
  uint16_t Old(int x, int y) { return Tag(x, y, 0); }
  uint16_t New(int x, int y) { return Tag(x, y, 5000); }
};

TEST_F(FxTest, CrossFadeMixesEveryFieldAndEndsOnTheNewPicture) {
  Pictures(false);
  Begin(0, 320);
  EXPECT_EQ(StepAt(160), 0);  // step 16 of 32
  EXPECT_EQ(g_fx.cur_step, 16);
  EXPECT_EQ(Px(PLANE_DISPLAY, 0, 0), Fade32(kOld, kNew, 16));
  EXPECT_EQ(Px(PLANE_DISPLAY, 319, 239), Fade32(kOld, kNew, 16));
  // The old picture was kept in the snapshot plane.
  EXPECT_EQ(Px(PLANE_SNAPSHOT, 10, 10), kOld);
  EXPECT_EQ(StepAt(330), 1);
  EXPECT_EQ(g_fx.cur_step, 32);
  EXPECT_EQ(Px(PLANE_DISPLAY, 100, 100), kNew);
  EXPECT_EQ(Fx_Step(), 1);  // stays complete
}

TEST_F(FxTest, SameStepDrawsNothing) {
  Pictures(false);
  Begin(0, 3200);  // one step per 100 ms
  EXPECT_EQ(StepAt(150), 0);
  Px(PLANE_DISPLAY, 5, 5) = 0;
  Gfx_ResetDirty();
  EXPECT_EQ(StepAt(199), 0);
  EXPECT_EQ(Px(PLANE_DISPLAY, 5, 5), 0);
  EXPECT_FALSE(g_dirty.dirty);
}

// Slides, pushes and wipes at one step: which screen column or row shows which source.
struct SlideCase {
  int effect;
  int s;       // step checked
  int steps;   // of the effect
  bool horizontal;
  // For a screen column (or row) c at step s: 'n' new at offset, 'o' old at offset, 'k' the
  // display kept as it was (the old picture for these effects).
  char (*source)(int c, int s, int *from);
};

char SlideInLeft(int c, int s, int *f) { return c < s ? (*f = 320 - s + c, 'n') : (*f = c, 'k'); }
char SlideInBottom(int c, int s, int *f) {
  return c >= 240 - s ? (*f = c - (240 - s), 'n') : (*f = c, 'k');
}
char SlideOutLeft(int c, int s, int *f) { return c <= 319 - s ? (*f = c + s, 'o') : (*f = c, 'n'); }
char SlideOutDown(int c, int s, int *f) { return c < s ? (*f = c, 'n') : (*f = c - s, 'o'); }
char WipeLeft(int c, int s, int *f) { return *f = c, c < s ? 'n' : 'k'; }
char WipeBottom(int c, int s, int *f) { return *f = c, c >= 240 - s ? 'n' : 'k'; }
char PushLeft(int c, int s, int *f) { return c <= 319 - s ? (*f = c + s, 'o') : (*f = c - (320 - s), 'n'); }
char PushDown(int c, int s, int *f) { return c < s ? (*f = 240 - s + c, 'n') : (*f = c - s, 'o'); }
char SlideInRight(int c, int s, int *f) { return c >= 320 - s ? (*f = c - (320 - s), 'n') : (*f = c, 'k'); }
char PushRight(int c, int s, int *f) { return c < s ? (*f = 320 - s + c, 'n') : (*f = c - s, 'o'); }

TEST_F(FxTest, SlidesPushesAndWipesAtAStep) {
  const SlideCase cases[] = {
      {8, 100, 320, true, SlideInLeft},    {9, 77, 320, true, SlideInRight},
      {11, 60, 240, false, SlideInBottom}, {12, 100, 320, true, SlideOutLeft},
      {15, 60, 240, false, SlideOutDown},  {22, 100, 320, true, WipeLeft},
      {25, 60, 240, false, WipeBottom},    {26, 100, 320, true, PushLeft},
      {27, 33, 320, true, PushRight},      {29, 60, 240, false, PushDown},
  };
  for (const SlideCase &c : cases) {
    SCOPED_TRACE(c.effect);
    Pictures(true);
    Begin(c.effect, c.steps * 10);  // 10 ms a step
    EXPECT_EQ(StepAt(c.s * 10), 0);
    ASSERT_EQ(g_fx.cur_step, c.s);
    int bad = 0;
    for (int y = 0; y < SCREEN_H; y++)
      for (int x = 0; x < SCREEN_W; x++) {
        int from = 0;
        char k = c.source(c.horizontal ? x : y, c.s, &from);
        int fx = c.horizontal ? from : x, fy = c.horizontal ? y : from;
        uint16_t want = k == 'n' ? New(fx, fy) : Old(fx, fy);
        if (Px(PLANE_DISPLAY, x, y) != want && bad++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " kind " << k;
      }
    EXPECT_EQ(StepAt(c.steps * 10), 1);
    EXPECT_EQ(Px(PLANE_DISPLAY, 0, 0), New(0, 0));
    EXPECT_EQ(Px(PLANE_DISPLAY, 319, 239), New(319, 239));
  }
}

TEST_F(FxTest, WipeMarksOnlyTheNewStrip) {
  Pictures(true);
  Begin(22, 3200);
  EXPECT_EQ(StepAt(500), 0);  // step 50
  Gfx_ResetDirty();
  EXPECT_EQ(StepAt(800), 0);  // step 80: columns 50..79 change
  EXPECT_EQ(g_dirty.left, 50);
  EXPECT_EQ(g_dirty.right, 79);
  EXPECT_EQ(g_dirty.top, 0);
  EXPECT_EQ(g_dirty.bottom, 239);
  EXPECT_EQ(Px(PLANE_DISPLAY, 79, 3), New(79, 3));
  EXPECT_EQ(Px(PLANE_DISPLAY, 80, 3), Old(80, 3));
}

TEST_F(FxTest, BoxOpensFromTheCentreAndCloses) {
  Pictures(false);
  Begin(6, 1600);
  EXPECT_EQ(StepAt(400), 0);  // step 40: columns 120..199, rows 90..149
  EXPECT_EQ(Px(PLANE_DISPLAY, 120, 90), kNew);
  EXPECT_EQ(Px(PLANE_DISPLAY, 199, 149), kNew);
  EXPECT_EQ(Px(PLANE_DISPLAY, 119, 120), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 200, 120), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 160, 89), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 160, 150), kOld);
  EXPECT_EQ(StepAt(1600), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 0, 0), kNew);
  EXPECT_EQ(Px(PLANE_DISPLAY, 319, 239), kNew);

  Pictures(false);
  Begin(7, 1600);
  EXPECT_EQ(StepAt(400), 0);  // step 40: the old box is columns 40..279, rows 30..209
  EXPECT_EQ(Px(PLANE_DISPLAY, 39, 100), kNew);
  EXPECT_EQ(Px(PLANE_DISPLAY, 40, 100), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 279, 209), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 280, 100), kNew);
  EXPECT_EQ(Px(PLANE_DISPLAY, 100, 29), kNew);
  EXPECT_EQ(Px(PLANE_DISPLAY, 100, 210), kNew);
  EXPECT_EQ(StepAt(1600), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 160, 120), kNew);
}

// A 320 x 240 rule image whose blue field is given by a function of the place.
std::vector<uint8_t> RuleImage(uint32_t w, uint32_t h, int (*v)(int x, int y)) {
  std::vector<uint8_t> bytes(IMG_HEADER_SIZE + (size_t)w * h * 2);
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, 0};
  memcpy(bytes.data(), &hdr, sizeof hdr);
  uint16_t *px = (uint16_t *)(bytes.data() + IMG_HEADER_SIZE);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) px[y * w + x] = (uint16_t)(0xFFE0 | v((int)x, (int)y));
  return bytes;
}

TEST_F(FxTest, RuleFadeWithABlackRuleIsACrossFadeThatEndsAtStep63) {
  AddEntry("RULE1.WBM", RuleImage(320, 240, [](int, int) { return 0; }));
  strcpy(g_game.rule_name, "rule1");
  Pictures(false);
  Begin(300, 630);  // 10 ms a step
  ASSERT_NE(g_fx.rule_image, nullptr);
  EXPECT_EQ(StepAt(160), 0);  // step 16: e = 128, the same mix as the cross-fade's step 16
  EXPECT_EQ(Px(PLANE_DISPLAY, 7, 7), Fade32(kOld, kNew, 16));
  EXPECT_EQ(StepAt(400), 0);  // step 40: past 32 but not done
  EXPECT_EQ(StepAt(620), 0);
  EXPECT_EQ(StepAt(630), 1);
  EXPECT_EQ(g_fx.cur_step, 63);
  EXPECT_EQ(Px(PLANE_DISPLAY, 7, 7), kNew);
  EXPECT_EQ(g_fx.rule_image, nullptr);  // freed at the end
}

TEST_F(FxTest, RuleFadeChangesDarkPartsFirst) {
  // Left half v = 0, right half v = 31.
  AddEntry("RULE2.WBM", RuleImage(320, 240, [](int x, int) { return x < 160 ? 0 : 31; }));
  strcpy(g_game.rule_name, "RULE2");
  Pictures(false);
  Begin(300, 630);
  EXPECT_EQ(StepAt(310), 0);  // step 31
  EXPECT_EQ(Px(PLANE_DISPLAY, 200, 5), kOld);  // e = 0 still
  uint16_t n = kNew, o = kOld;
  auto mix = [&](uint32_t e) {
    auto f = [&](uint32_t m) { return (((o & m) * (256 - e) + (n & m) * e) >> 8) & m; };
    return (uint16_t)(f(0xF800) | f(0x07E0) | f(0x001F));
  };
  EXPECT_EQ(Px(PLANE_DISPLAY, 10, 5), mix(248));
  EXPECT_EQ(StepAt(350), 0);  // step 35: e = 32 on the right
  EXPECT_EQ(Px(PLANE_DISPLAY, 200, 5), mix(32));
  EXPECT_EQ(Px(PLANE_DISPLAY, 10, 5), mix(255));
}

TEST_F(FxTest, MissingOrWronglySizedRuleBecomesACrossFade) {
  AddEntry("SMALL.WBM", RuleImage(32, 24, [](int, int) { return 31; }));
  for (const char *name : {"SMALL", "NOSUCH", ""}) {
    SCOPED_TRACE(name);
    strcpy(g_game.rule_name, name);
    Pictures(false);
    Begin(300, 320);
    EXPECT_EQ(g_fx.effect, 0);
    EXPECT_EQ(g_fx.rule_image, nullptr);
    EXPECT_EQ(StepAt(160), 0);
    EXPECT_EQ(Px(PLANE_DISPLAY, 3, 3), Fade32(kOld, kNew, 16));
    EXPECT_EQ(StepAt(320), 1);
  }
}

TEST_F(FxTest, ChoiceFadeStaysInsideTheChoiceBox) {
  g_game.choice_count = 2;
  Pictures(false);
  Begin(9996, 320);
  Gfx_ResetDirty();
  EXPECT_EQ(StepAt(160), 0);
  EXPECT_EQ(Px(PLANE_DISPLAY, 29, 82), Fade32(kOld, kNew, 16));
  EXPECT_EQ(Px(PLANE_DISPLAY, 296, 117), Fade32(kOld, kNew, 16));
  EXPECT_EQ(Px(PLANE_DISPLAY, 28, 82), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 297, 90), kOld);
  EXPECT_EQ(Px(PLANE_DISPLAY, 100, 118), kOld);
  EXPECT_EQ(g_dirty.left, 29);
  EXPECT_EQ(g_dirty.top, 82);
  EXPECT_EQ(g_dirty.right, 296);
  EXPECT_EQ(g_dirty.bottom, 117);

  // No choices: nothing drawn, still complete after its 32 steps.
  g_game.choice_count = 0;
  Pictures(false);
  Begin(9996, 320);
  EXPECT_EQ(StepAt(310), 0);
  EXPECT_EQ(StepAt(320), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 100, 90), kOld);
}

TEST_F(FxTest, UnknownEffectsAndZeroDurationCutAtOnce) {
  for (int effect : {1, 16, 301, 9995, -3, 0, 8, 300}) {
    SCOPED_TRACE(effect);
    Pictures(false);
    Plat_SetClock(1000);
    Fx_Start(effect, effect == 0 || effect == 8 || effect == 300 ? 0 : 500);
    EXPECT_EQ(Fx_Step(), 1);
    EXPECT_EQ(Px(PLANE_DISPLAY, 160, 120), kNew);
  }
}

TEST_F(FxTest, NegativeDurationReportsCompletion) {
  Pictures(false);
  Fx_Start(0, -5);
  EXPECT_EQ(Fx_Step(), 1);
}

TEST_F(FxTest, FlashShowsTheColourForOneStepThenThePictureReturns) {
  FillPlane(PLANE_DISPLAY, kOld);
  FillPlane(PLANE_SCENE, 0);
  Plat_SetClock(1000);
  Fx_Flash(255, 255, 255);
  EXPECT_EQ(g_mode, MODE_EFFECT);
  EXPECT_EQ(Px(PLANE_DISPLAY, 50, 50), 0xFFFF);
  EXPECT_EQ(Px(PLANE_SCENE, 50, 50), kOld);
  EXPECT_EQ(Fx_Step(), 0);  // step 0 draws nothing
  EXPECT_EQ(Px(PLANE_DISPLAY, 50, 50), 0xFFFF);
  EXPECT_EQ(StepAt(19), 0);
  EXPECT_EQ(StepAt(20), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 50, 50), kOld);
}

TEST_F(FxTest, ShakeWithoutAmplitudeHoldsStillForNPlusOneJolts) {
  FillTagged(PLANE_DISPLAY, 0);
  Plat_SetClock(1000);
  Fx_Shake(0, 0, 3, 100);
  EXPECT_EQ(Fx_Step(), 0);
  uint32_t t = 0;
  int done_at = -1;
  for (t = 10; t <= 600; t += 10)
    if (StepAt(t)) {
      done_at = (int)t;
      break;
    }
  EXPECT_EQ(done_at, 400);  // (3 + 1) x 100 ms
  EXPECT_EQ(Px(PLANE_DISPLAY, 17, 33), Old(17, 33));
}

TEST_F(FxTest, ShakeMovesThePictureWithinItsAmplitude) {
  FillTagged(PLANE_DISPLAY, 0);
  Plat_SetClock(1000);
  Fx_Shake(4, 3, 1, 100);
  EXPECT_EQ(Fx_Step(), 0);
  EXPECT_EQ(StepAt(100), 0);  // the jolt
  // Find the shift: the centre pixel came from within 4 columns and 3 rows.
  int found = 0;
  for (int dy = -3; dy <= 3; dy++)
    for (int dx = -4; dx <= 4; dx++) {
      bool ok = true;
      for (int y = 10; y < 200 && ok; y += 37)
        for (int x = 10; x < 310 && ok; x += 41)
          ok = Px(PLANE_DISPLAY, x, y) == Old(x - dx, y - dy);
      found += ok;
    }
  EXPECT_EQ(found, 1);
  EXPECT_EQ(StepAt(200), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 0, 0), Old(0, 0));
}

TEST_F(FxTest, ShakeOfZeroDurationUsesFiftyMsJolts) {
  FillPlane(PLANE_DISPLAY, kOld);
  Plat_SetClock(1000);
  Fx_Shake(0, 0, 1, 0);
  EXPECT_EQ(Fx_Step(), 0);
  EXPECT_EQ(g_fx.duration, 50);
  EXPECT_EQ(StepAt(50), 0);
  EXPECT_EQ(StepAt(99), 0);
  EXPECT_EQ(StepAt(100), 1);
}

TEST_F(FxTest, FinishCutsAndLaterStepsReportCompletion) {
  Pictures(false);
  Begin(0, 1000);
  EXPECT_EQ(StepAt(100), 0);
  Fx_Finish();
  EXPECT_EQ(Px(PLANE_DISPLAY, 1, 1), kNew);
  EXPECT_EQ(Fx_Step(), 1);
}

TEST_F(FxTest, EffectsOffCutsEverythingButTheShake) {
  SetEffectsOff(1);
  Pictures(false);
  Plat_SetClock(1000);
  Fx_Start(22, 1000);
  EXPECT_EQ(Fx_Step(), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 300, 1), kNew);

  FillPlane(PLANE_DISPLAY, kOld);
  Fx_Shake(0, 0, 1, 100);
  EXPECT_EQ(Fx_Step(), 0);
  EXPECT_EQ(StepAt(100), 0);
  EXPECT_EQ(StepAt(200), 1);
}

TEST_F(FxTest, ClickCutsACrossFadeButNotAShake) {
  Pictures(false);
  Begin(0, 1000);
  Click(1);
  EXPECT_EQ(StepAt(10), 1);
  EXPECT_EQ(Px(PLANE_DISPLAY, 1, 1), kNew);

  FillPlane(PLANE_DISPLAY, kOld);
  Plat_SetClock(2000);
  Fx_Shake(0, 0, 2, 100);
  EXPECT_EQ(Fx_Step(), 0);
  Click(2);
  Plat_SetClock(2010);
  EXPECT_EQ(Fx_Step(), 0);
  EXPECT_EQ(g_fx.effect, FX_SHAKE);
}

TEST_F(FxTest, SkipLockKeepsAClickFromCutting) {
  g_game.skip_lock = 1;
  Pictures(false);
  Begin(0, 1000);
  Click(1);
  EXPECT_EQ(StepAt(500), 0);
  EXPECT_EQ(Px(PLANE_DISPLAY, 1, 1), Fade32(kOld, kNew, 16));
}

// A sprite image of 20 x 10 pixels of one colour, registered as a handle.
TEST_F(FxTest, SpriteMoveFollowsItsPathAndLandsOnSkip) {
  FillPlane(PLANE_BACKGROUND, 0);
  FillPlane(PLANE_DISPLAY, 0);
  Sprite *sp = AddSprite(10001, 0x07E0, 20, 10);
  sp->x = 10;
  sp->y = 20;
  g_game.regs[0] = 10001;
  Spr_Move(10001, 2 * 266, 2 * 20, 2560);  // to x = 266 in 2560 ms: 10 ms a step
  ASSERT_EQ(g_mode, MODE_EFFECT);
  EXPECT_EQ(Fx_Step(), 0);
  EXPECT_EQ(StepAt(1280), 0);  // step 128: halfway
  EXPECT_EQ(sp->x, 10 + ((256 * 128) >> 8));
  EXPECT_EQ(Px(PLANE_DISPLAY, sp->x, 25), 0x07E0);
  EXPECT_EQ(Px(PLANE_DISPLAY, sp->x - 1, 25), 0);  // the old place was cleared
  Click(1);
  EXPECT_EQ(StepAt(1290), 1);
  EXPECT_EQ(sp->x, 266);
  EXPECT_EQ(Px(PLANE_DISPLAY, 266, 25), 0x07E0);
  EXPECT_EQ(Px(PLANE_DISPLAY, 265, 25), 0);
}

// A sprite whose place (from a damaged save) lies more than 32 bits away from where it moves.
TEST_F(FxTest, SpriteMoveFromAFarPlaceLands) {
  FillPlane(PLANE_BACKGROUND, 0);
  FillPlane(PLANE_DISPLAY, 0);
  Sprite *sp = AddSprite(10001, 0x07E0, 20, 10);
  sp->x = INT32_MIN + 10;
  sp->y = 20;
  g_game.regs[0] = 10001;
  Spr_Move(10001, 2 * 266, 2 * 20, 2560);
  Click(1);
  EXPECT_EQ(StepAt(10), 1);
  EXPECT_EQ(sp->x, 266);
  EXPECT_EQ(Px(PLANE_DISPLAY, 266, 25), 0x07E0);
}

TEST_F(FxTest, MoveOfAMissingSpriteCompletesAtOnce) {
  g_game.regs[0] = 4242;
  Plat_SetClock(1000);
  Fx_Start(FX_MOVE, 1000);
  EXPECT_EQ(Fx_Step(), 1);
}

}  // namespace
