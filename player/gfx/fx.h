// Screen transitions and timed effects: the new picture (scene plane) reaches the display plane
// through a cross-fade, box, slide, push, wipe or rule fade; the same machinery moves a sprite,
// shakes the screen and holds a flash. One transition exists at a time; the game flow calls
// Fx_Step once per pass while it is in MODE_EFFECT.
#pragma once
#include <cstdint>

struct ImageRecord;

// Effect numbers with a meaning of their own; the others are the table of fx.cpp.
enum {
  FX_CROSSFADE = 0,
  FX_RULE = 300,
  FX_CHOICE_FADE = 9996,  // cross-fade limited to the choice box
  FX_HOLD = 9997,         // flash: the scene plane returns after one step
  FX_SHAKE = 9998,
  FX_MOVE = 9999,         // sprite move; the sprite id is register 0
};

// Transition state. In memory only (never saved), so the rule image is a plain pointer.
struct FxState {
  int32_t effect;
  int32_t cur_step;  // last step drawn; -1 before the first step
  int32_t duration;  // ms of the whole effect (shake: of each jolt); negative = no transition
  uint32_t start;    // tick count when the effect (or the current jolt) started
  int32_t jolts;     // shake: jolts still to come
  int32_t shake_x, shake_y;
  ImageRecord *rule_image;  // effect 300 only
};
extern FxState g_fx;

// Starts effect `effect` lasting `duration` ms and switches the game to MODE_EFFECT. The caller
// has already composed the new picture into the scene plane. Effect 300 loads the rule image
// named in the game-state record; a missing or wrongly sized one makes it a cross-fade.
void Fx_Start(int effect, int duration);
// One step of the running transition; 1 when it is complete.
int Fx_Step(void);
// Ends the transition at once: a move lands at its end, everything else is cut.
void Fx_Finish(void);
// Scene plane to the display plane, whole screen dirty, rule image freed. Returns 1.
int Fx_Cut(void);
// Shakes the display `jolts` times by up to (shake_x, shake_y) pixels, one jolt per `jolt_ms`.
void Fx_Shake(int shake_x, int shake_y, int jolts, int jolt_ms);
// Shows the colour for one step, then the picture of the moment returns.
void Fx_Flash(int r, int g, int b);
// Frees a rule image still held (at exit).
void Fx_FreeRule(void);
