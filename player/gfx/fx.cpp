// Screen transitions. A transition copies from the scene plane (new) and the snapshot plane
// (old, taken from the display when the effect draws its step 0) into the display plane.
// Step s of an effect with n steps is elapsed ms x n / duration, kept at n once it runs past;
// nothing is drawn while the step stays the same, so a slow machine draws fewer frames but
// finishes on time. Slides, wipes and pushes are whole pixel columns or rows; only the fades
// compute per pixel. Effects are a table indexed by effect number.
#include "player/gfx/fx.h"

#include <cstdlib>
#include <cstring>

#include "common/formats.h"
#include "common/names.h"
#include "platform/plat.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/planes.h"
#include "player/script/gamestate.h"
#include "player/script/modes.h"
#include "player/shell/input.h"
#include "player/system/save.h"

FxState g_fx = {0, -1, -1, 0, 0, 0, 0, nullptr};

// Geometry of the choice box that effect 9996 fades.
enum { FX_CHOICE_X = 29, FX_CHOICE_Y = 82, FX_CHOICE_W = 268, FX_CHOICE_ROW_H = 18 };
enum { FX_RULE_STEPS = 63, FX_MOVE_STEPS = 256, FX_SHAKE_SKIP_MS = 50 };

// ---- Plane helpers ----------------------------------------------------------------------

static uint16_t *Display(void) { return planes[PLANE_DISPLAY]; }
static uint16_t *Scene(void) { return planes[PLANE_SCENE]; }
static uint16_t *Old(void) { return planes[PLANE_SNAPSHOT]; }

static void CopyPlane(uint16_t *dst, const uint16_t *src) { memcpy(dst, src, PLANE_BYTES); }

// Copies w columns starting at src_x of every row of src to dst_x of dst (w >= 0).
static void CopyColumns(uint16_t *dst, int dst_x, const uint16_t *src, int src_x, int w) {
  if (w <= 0) return;
  for (int y = 0; y < SCREEN_H; y++)
    memcpy(dst + y * SCREEN_W + dst_x, src + y * SCREEN_W + src_x, (size_t)w * 2);
}

// Copies h whole rows starting at src_y of src to dst_y of dst (h >= 0).
static void CopyRows(uint16_t *dst, int dst_y, const uint16_t *src, int src_y, int h) {
  if (h <= 0) return;
  memmove(dst + dst_y * SCREEN_W, src + src_y * SCREEN_W, (size_t)h * SCREEN_W * 2);
}

// Copies the rectangle [x0, x1] x [y0, y1] (inclusive; empty when reversed) at the same place.
static void CopyBox(uint16_t *dst, const uint16_t *src, int x0, int y0, int x1, int y1) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > SCREEN_W - 1) x1 = SCREEN_W - 1;
  if (y1 > SCREEN_H - 1) y1 = SCREEN_H - 1;
  if (x1 < x0 || y1 < y0) return;
  for (int y = y0; y <= y1; y++)
    memcpy(dst + y * SCREEN_W + x0, src + y * SCREEN_W + x0, (size_t)(x1 - x0 + 1) * 2);
}

static void MarkAll(void) { Gfx_MarkDirty(0, 0, SCREEN_W, SCREEN_H); }

// One RGB565 pixel mixed from a and b with weights (total - wb) and wb, each field computed in
// place: (a field x (total - wb) + b field x wb) >> shift, masked to its bits.
static inline uint16_t Mix565(uint32_t a, uint32_t b, uint32_t wb, uint32_t total, int shift) {
  uint32_t wa = total - wb;
  uint32_t r = (((a & 0xF800) * wa + (b & 0xF800) * wb) >> shift) & 0xF800;
  uint32_t g = (((a & 0x07E0) * wa + (b & 0x07E0) * wb) >> shift) & 0x07E0;
  uint32_t bl = (((a & 0x001F) * wa + (b & 0x001F) * wb) >> shift) & 0x001F;
  return (uint16_t)(r | g | bl);
}

// ---- Step drawers -------------------------------------------------------------------------
// Each draws step s (0 <= s <= its step count); prev is the step drawn before (0 at step 0).

static void DrawCrossFade(int s, int) {
  uint16_t *d = Display();
  const uint16_t *o = Old(), *n = Scene();
  for (int i = 0; i < PLANE_PIXELS; i++) d[i] = Mix565(o[i], n[i], (uint32_t)s, 32, 5);
  MarkAll();
}

static void DrawChoiceFade(int s, int) {
  int h = FX_CHOICE_ROW_H * g_game.choice_count;
  if (h <= 0) return;  // no choices: nothing to draw
  int y1 = FX_CHOICE_Y + h;
  if (y1 > SCREEN_H) y1 = SCREEN_H;
  uint16_t *d = Display();
  const uint16_t *o = Old(), *n = Scene();
  for (int y = FX_CHOICE_Y; y < y1; y++)
    for (int x = FX_CHOICE_X; x < FX_CHOICE_X + FX_CHOICE_W; x++) {
      int i = y * SCREEN_W + x;
      d[i] = Mix565(o[i], n[i], (uint32_t)s, 32, 5);
    }
  Gfx_MarkDirty(FX_CHOICE_X, FX_CHOICE_Y, FX_CHOICE_W, h);
}

static void DrawBoxOpen(int s, int) {
  CopyBox(Display(), Scene(), 160 - s, (3 * (160 - s)) >> 2, 159 + s, (3 * (159 + s)) >> 2);
  MarkAll();
}

static void DrawBoxClose(int s, int) {
  int x0 = s, x1 = 319 - s, y0 = (3 * s) >> 2, y1 = (3 * (319 - s)) >> 2;
  uint16_t *d = Display();
  const uint16_t *n = Scene();
  if (x1 < x0 || y1 < y0) {  // the box has closed: everything is new
    CopyPlane(d, n);
  } else {
    CopyBox(d, n, 0, 0, SCREEN_W - 1, y0 - 1);
    CopyBox(d, n, 0, y1 + 1, SCREEN_W - 1, SCREEN_H - 1);
    CopyBox(d, n, 0, y0, x0 - 1, y1);
    CopyBox(d, n, x1 + 1, y0, SCREEN_W - 1, y1);
  }
  MarkAll();
}

// New slides in over the old picture.
static void DrawSlideInLeft(int s, int) {
  CopyColumns(Display(), 0, Scene(), SCREEN_W - s, s);
  Gfx_MarkDirty(0, 0, s, SCREEN_H);
}
static void DrawSlideInRight(int s, int) {
  CopyColumns(Display(), SCREEN_W - s, Scene(), 0, s);
  Gfx_MarkDirty(SCREEN_W - s, 0, s, SCREEN_H);
}
static void DrawSlideInTop(int s, int) {
  CopyRows(Display(), 0, Scene(), SCREEN_H - s, s);
  Gfx_MarkDirty(0, 0, SCREEN_W, s);
}
static void DrawSlideInBottom(int s, int) {
  CopyRows(Display(), SCREEN_H - s, Scene(), 0, s);
  Gfx_MarkDirty(0, SCREEN_H - s, SCREEN_W, s);
}

// The old picture slides out, uncovering the new one in place.
static void DrawSlideOutLeft(int s, int) {
  CopyColumns(Display(), 0, Old(), s, SCREEN_W - s);
  CopyColumns(Display(), SCREEN_W - s, Scene(), SCREEN_W - s, s);
  MarkAll();
}
static void DrawSlideOutRight(int s, int) {
  CopyColumns(Display(), 0, Scene(), 0, s);
  CopyColumns(Display(), s, Old(), 0, SCREEN_W - s);
  MarkAll();
}
static void DrawSlideOutUp(int s, int) {
  CopyRows(Display(), 0, Old(), s, SCREEN_H - s);
  CopyRows(Display(), SCREEN_H - s, Scene(), SCREEN_H - s, s);
  MarkAll();
}
static void DrawSlideOutDown(int s, int) {
  CopyRows(Display(), 0, Scene(), 0, s);
  CopyRows(Display(), s, Old(), 0, SCREEN_H - s);
  MarkAll();
}

// Wipes: the new picture appears in place; only the strip since the last step changes.
static void DrawWipeLeft(int s, int prev) {
  CopyColumns(Display(), prev, Scene(), prev, s - prev);
  Gfx_MarkDirty(prev, 0, s - prev, SCREEN_H);
}
static void DrawWipeRight(int s, int prev) {
  CopyColumns(Display(), SCREEN_W - s, Scene(), SCREEN_W - s, s - prev);
  Gfx_MarkDirty(SCREEN_W - s, 0, s - prev, SCREEN_H);
}
static void DrawWipeTop(int s, int prev) {
  CopyRows(Display(), prev, Scene(), prev, s - prev);
  Gfx_MarkDirty(0, prev, SCREEN_W, s - prev);
}
static void DrawWipeBottom(int s, int prev) {
  CopyRows(Display(), SCREEN_H - s, Scene(), SCREEN_H - s, s - prev);
  Gfx_MarkDirty(0, SCREEN_H - s, SCREEN_W, s - prev);
}

// Pushes: the new picture pushes the old one off the screen.
static void DrawPushLeft(int s, int) {
  CopyColumns(Display(), 0, Old(), s, SCREEN_W - s);
  CopyColumns(Display(), SCREEN_W - s, Scene(), 0, s);
  MarkAll();
}
static void DrawPushRight(int s, int) {
  CopyColumns(Display(), 0, Scene(), SCREEN_W - s, s);
  CopyColumns(Display(), s, Old(), 0, SCREEN_W - s);
  MarkAll();
}
static void DrawPushUp(int s, int) {
  CopyRows(Display(), 0, Old(), s, SCREEN_H - s);
  CopyRows(Display(), SCREEN_H - s, Scene(), 0, s);
  MarkAll();
}
static void DrawPushDown(int s, int) {
  CopyRows(Display(), 0, Scene(), SCREEN_H - s, s);
  CopyRows(Display(), s, Old(), 0, SCREEN_H - s);
  MarkAll();
}

// Rule fade: a pixel of rule value v (the blue field) starts to change at step v and is done
// 32 steps later, so the dark parts of the rule change first. The last step shows the new
// picture exactly (the mix weight stops at 255 of 256, one level short of it).
static void DrawRule(int s, int) {
  uint16_t *d = Display();
  const uint16_t *o = Old(), *n = Scene();
  if (s >= FX_RULE_STEPS || !g_fx.rule_image) {
    CopyPlane(d, n);
    MarkAll();
    return;
  }
  const uint16_t *rule = Img_Pixels(g_fx.rule_image);
  for (int i = 0; i < PLANE_PIXELS; i++) {
    int e = (s - (int)(rule[i] & 31)) * 8;
    if (e < 0) e = 0;
    if (e > 255) e = 255;
    d[i] = Mix565(o[i], n[i], (uint32_t)e, 256, 8);
  }
  MarkAll();
}

// Hold (flash): the scene plane, which holds the picture to return to, comes back at step 1.
static void DrawHold(int s, int) {
  if (s < 1) return;
  CopyPlane(Display(), Scene());
  MarkAll();
}

typedef void (*FxDraw)(int s, int prev);
struct FxEffect {
  int number;
  int steps;
  int takes_old;  // the display is copied to the snapshot plane at step 0
  FxDraw draw;
};

static const FxEffect kEffects[] = {
    {0, 32, 1, DrawCrossFade},       {6, 160, 0, DrawBoxOpen},
    {7, 160, 0, DrawBoxClose},       {8, 320, 0, DrawSlideInLeft},
    {9, 320, 0, DrawSlideInRight},   {10, 240, 0, DrawSlideInTop},
    {11, 240, 0, DrawSlideInBottom}, {12, 320, 1, DrawSlideOutLeft},
    {13, 320, 1, DrawSlideOutRight}, {14, 240, 1, DrawSlideOutUp},
    {15, 240, 1, DrawSlideOutDown},  {22, 320, 0, DrawWipeLeft},
    {23, 320, 0, DrawWipeRight},     {24, 240, 0, DrawWipeTop},
    {25, 240, 0, DrawWipeBottom},    {26, 320, 1, DrawPushLeft},
    {27, 320, 1, DrawPushRight},     {28, 240, 1, DrawPushUp},
    {29, 240, 1, DrawPushDown},      {FX_RULE, FX_RULE_STEPS, 1, DrawRule},
    {FX_CHOICE_FADE, 32, 1, DrawChoiceFade}, {FX_HOLD, 1, 0, DrawHold},
};

static const FxEffect *FindEffect(int number) {
  for (const FxEffect &e : kEffects)
    if (e.number == number) return &e;
  return nullptr;
}

// ---- Sprite move ----------------------------------------------------------------------------

static Sprite *MovingSprite(void) {
  int32_t id = g_game.regs[0];
  if (id == 0) return nullptr;
  for (Sprite &sp : g_game.sprites)
    if (sp.id == id) return &sp;
  return nullptr;
}

// Puts the moving sprite at step s of its path; 1 when the move is over (step 256 or no
// sprite). The display gets the rectangle covering the old and the new place.
static int MoveTo(int s) {
  Sprite *sp = MovingSprite();
  if (!sp) return 1;
  if (s > FX_MOVE_STEPS) s = FX_MOVE_STEPS;
  int32_t x = (int32_t)(sp->from_x + (((int64_t)sp->to_x - sp->from_x) * s >> 8));
  int32_t y = (int32_t)(sp->from_y + (((int64_t)sp->to_y - sp->from_y) * s >> 8));
  if (x != sp->x || y != sp->y) {
    // The rectangle is worked out in 64 bits and cut to the screen: places from a damaged save
    // may lie further apart than 32 bits can count.
    int64_t left = x < sp->x ? x : sp->x, top = y < sp->y ? y : sp->y;
    int64_t right = (int64_t)(x > sp->x ? x : sp->x) + sp->w;
    int64_t bottom = (int64_t)(y > sp->y ? y : sp->y) + sp->h;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > SCREEN_W) right = SCREEN_W;
    if (bottom > SCREEN_H) bottom = SCREEN_H;
    sp->x = x;
    sp->y = y;
    Gfx_Compose();
    if (right > left && bottom > top) {
      int w = (int)(right - left), h = (int)(bottom - top);
      Gfx_CopyRect(PLANE_DISPLAY, PLANE_SCENE, (int)left, (int)top, w, h);
      Gfx_MarkDirty((int)left, (int)top, w, h);
    }
  }
  return s >= FX_MOVE_STEPS;
}

// ---- Shake ----------------------------------------------------------------------------------

// The snapshot shifted by (dx, dy) onto the display; the uncovered strip keeps what it had.
static void ShiftSnapshot(int dx, int dy) {
  int x0 = dx > 0 ? dx : 0, x1 = dx < 0 ? SCREEN_W + dx : SCREEN_W;  // destination columns
  int y0 = dy > 0 ? dy : 0, y1 = dy < 0 ? SCREEN_H + dy : SCREEN_H;
  if (x1 <= x0 || y1 <= y0) return;
  uint16_t *d = Display();
  const uint16_t *o = Old();
  for (int y = y0; y < y1; y++)
    memcpy(d + y * SCREEN_W + x0, o + (y - dy) * SCREEN_W + (x0 - dx), (size_t)(x1 - x0) * 2);
  Gfx_MarkDirty(x0, y0, x1 - x0, y1 - y0);
}

// A random offset in -a..a (the amplitude's sign is ignored).
static int Jolt(int a) {
  if (a < 0) a = -a;
  if (a > SCREEN_W) a = SCREEN_W;
  return rand() % (2 * a + 1) - a;
}

// Step s of a shake (0, 1 or 2 of the current jolt); 1 when the shake is over.
static int ShakeStep(int s, uint32_t now) {
  if (s < 2) return 0;
  if (g_fx.jolts <= 0) {
    CopyPlane(Display(), Old());
    MarkAll();
    return 1;
  }
  int dx = Jolt(g_fx.shake_x);
  int dy = Jolt(g_fx.shake_y);
  ShiftSnapshot(dx, dy);
  g_fx.start = now;
  g_fx.cur_step = 0;
  g_fx.jolts--;
  return 0;
}

// ---- Operations -----------------------------------------------------------------------------

void Fx_FreeRule(void) {
  if (g_fx.rule_image) Img_Free(g_fx.rule_image);
  g_fx.rule_image = nullptr;
}

// Loads the rule image named in the game-state record; only a 320 x 240 image is taken, so
// the fade never reads outside it.
static ImageRecord *LoadRule(void) {
  char name[GS_NAME32 + 4];
  char base[GS_NAME32];
  memcpy(base, g_game.rule_name, sizeof base);
  base[sizeof base - 1] = 0;
  if (!base[0]) return nullptr;
  memcpy(name, base, strlen(base) + 1);
  strcat(name, ".WBM");
  Name_Upper(name);
  ImageRecord *img = Img_Load(name);
  if (img && (img->width != SCREEN_W || img->height != SCREEN_H)) {
    Img_Free(img);
    img = nullptr;
  }
  return img;
}

void Fx_Start(int effect, int duration) {
  Fx_FreeRule();
  if (effect == FX_RULE) {
    g_fx.rule_image = LoadRule();
    if (!g_fx.rule_image) effect = FX_CROSSFADE;
  }
  g_fx.effect = effect;
  g_fx.duration = duration;
  g_fx.cur_step = -1;
  g_fx.start = Plat_Ticks();
  g_mode = MODE_EFFECT;
}

int Fx_Cut(void) {
  CopyPlane(Display(), Scene());
  MarkAll();
  Fx_FreeRule();
  return 1;
}

// Marks the transition as over, so a later step reports completion at once.
static int Done(void) {
  Fx_FreeRule();
  g_fx.duration = -1;
  return 1;
}

void Fx_Finish(void) {
  if (g_fx.duration < 0) return;
  if (g_fx.effect == FX_MOVE) MoveTo(FX_MOVE_STEPS);
  else Fx_Cut();
  Done();
}

void Fx_Shake(int shake_x, int shake_y, int jolts, int jolt_ms) {
  Fx_Start(FX_SHAKE, jolt_ms);
  g_fx.shake_x = shake_x;
  g_fx.shake_y = shake_y;
  g_fx.jolts = jolts;
}

void Fx_Flash(int r, int g, int b) {
  CopyPlane(Scene(), Display());
  Gfx_Fill(PLANE_DISPLAY, r, g, b);
  MarkAll();
  Fx_Start(FX_HOLD, 20);
}

// Whether the transition is to be cut short: a click of either kind (always used up), skip
// mode or the image-effects setting, unless the skip lock holds.
static int WantsCut(void) {
  int click = Inp_TakeClick();
  int skipping = Inp_IsSkipping();
  int want = click != 0 || skipping || Save_EffectsOff();
  return want && !g_game.skip_lock;
}

int Fx_Step(void) {
  if (g_fx.duration < 0) return 1;
  uint32_t now = Plat_Ticks();
  int effect = g_fx.effect;
  if (WantsCut() || g_fx.duration == 0) {
    if (effect == FX_MOVE) {
      MoveTo(FX_MOVE_STEPS);
      return Done();
    }
    if (effect != FX_SHAKE) {
      Fx_Cut();
      return Done();
    }
    if (g_fx.duration == 0) g_fx.duration = FX_SHAKE_SKIP_MS;
  }

  const FxEffect *fx = FindEffect(effect);
  int steps = effect == FX_SHAKE ? 2 : effect == FX_MOVE ? FX_MOVE_STEPS : fx ? fx->steps : 0;
  if (steps == 0) {  // not an effect of the table: cut at once
    Fx_Cut();
    return Done();
  }

  int prev = g_fx.cur_step;
  int s;
  if (prev < 0) {
    s = 0;
    prev = 0;
  } else {
    uint32_t elapsed = (int32_t)(now - g_fx.start) < 0 ? 0 : now - g_fx.start;
    uint64_t step = (uint64_t)elapsed * (uint32_t)steps / (uint32_t)g_fx.duration;
    s = step > (uint64_t)steps ? steps : (int)step;
    if (s == prev) return 0;
  }
  g_fx.cur_step = s;

  if (effect == FX_SHAKE) {
    if (s == 0) CopyPlane(Old(), Display());
    return ShakeStep(s, now) ? Done() : 0;
  }
  if (effect == FX_MOVE) return MoveTo(s) ? Done() : 0;
  if (s == 0 && fx->takes_old) CopyPlane(Old(), Display());
  fx->draw(s, prev);
  return s >= steps ? Done() : 0;
}
