// The action table (platform/actions.h) and the SDL input that feeds it: host keys and game
// controllers become the window messages of the actions.
//
// Keys: a key the map does not name is sent as WND_KEY_OTHER (its press still stops a skip); a
// release is sent only for a key whose press this window saw, with the code its press sent. A
// key with a modifier ("Ctrl+C") wins over the same key alone. A held direction key repeats at
// the desktop's repeat rate as key-downs marked WND_KEY_REPEATED.
//
// Game controllers go through SDL's game-controller layer, so SDL's mapping database and
// SDL_GAMECONTROLLERCONFIG / SDL_GAMECONTROLLERCONFIG_FILE name the buttons. Pads are opened
// when plugged in (also those present at the start) and closed when unplugged; an action held
// by two inputs (two pads, or a trigger and a shoulder) goes down with the first and up with
// the last. A direction held on the pad repeats after PAD_REPEAT_DELAY_MS every
// PAD_REPEAT_MS. The sticks and the triggers count as pressed past half their travel and as
// released below a quarter, so a stick resting near the middle does not flicker.
#include "platform/sdl/sdl_input.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/actions.h"
#include "platform/plat.h"

enum {
  PAD_MAX = 4,
  PAD_AXIS_FIRST = SDL_CONTROLLER_BUTTON_MAX,                       // then 2 per axis: -, +
  PAD_INPUTS = PAD_AXIS_FIRST + 2 * SDL_CONTROLLER_AXIS_MAX,
  PAD_PRESS = 16384, PAD_RELEASE = 8192,                            // axis travel
  PAD_REPEAT_DELAY_MS = 400, PAD_REPEAT_MS = 100,
  KEY_HELD_MAX = 16,
  MOD_CTRL = 1, MOD_ALT = 2, MOD_SHIFT = 4,
  LIST_TEXT_MAX = 160,
};

struct ActionRow {
  const char *name;
  int code;
  const char *keys, *pad, *meaning;
};

#define ACTIONS_ROW(id, name, code, keys, pad, meaning) {name, code, keys, pad, meaning},
static const ActionRow kActions[ACT_COUNT] = {ACTIONS_TABLE(ACTIONS_ROW)};
#undef ACTIONS_ROW

struct KeyBinding {
  SDL_Keycode key;  // 0 = unused place
  int mods;
};

// Process lifetime: the bindings, as lists of what each action answers to.
static KeyBinding s_keys[ACT_COUNT][ACT_BINDINGS_MAX];
static int s_pad[ACT_COUNT][ACT_BINDINGS_MAX];  // pad inputs, -1 = unused place
static char s_key_text[ACT_COUNT][LIST_TEXT_MAX], s_pad_text[ACT_COUNT][LIST_TEXT_MAX];
static int s_nintendo;
static int s_bound;  // the defaults were taken

// While a window runs: keys held, pads open and what they hold.
struct HeldKey {
  SDL_Keycode key;  // 0 = free place
  int code;         // the code its press sent
};
static HeldKey s_held[KEY_HELD_MAX];

struct SdlPad {
  SDL_GameController *pad;  // null = free place
  SDL_JoystickID id;
  uint8_t down[PAD_INPUTS];
};
static SdlPad s_pads[PAD_MAX];
static uint8_t s_act_held[ACT_COUNT];  // pad inputs now holding each action
static uint32_t s_repeat_at[ACT_COUNT];

// ---- The table -------------------------------------------------------------------------------

static int Valid(int a) { return a >= 0 && a < ACT_COUNT; }
const char *Actions_Name(int a) { return Valid(a) ? kActions[a].name : nullptr; }
int Actions_Code(int a) { return Valid(a) ? kActions[a].code : 0; }
const char *Actions_DefaultKeys(int a) { return Valid(a) ? kActions[a].keys : ""; }
const char *Actions_DefaultPad(int a) { return Valid(a) ? kActions[a].pad : ""; }

static int IsDirection(int code) {
  return code == GAPI_VK_UP || code == GAPI_VK_DOWN || code == GAPI_VK_LEFT || code == GAPI_VK_RIGHT;
}

// Calls take(name) for every name of a comma-separated list, trimmed; 1 when all were taken.
// The names taken are written into text, joined by ", "; the first refused goes into bad.
template <typename Take>
static int EachName(const char *list, char *text, char *bad, size_t cap, Take take) {
  int all = 1;
  text[0] = 0;
  if (bad && cap) bad[0] = 0;
  for (const char *p = list ? list : ""; *p;) {
    while (*p == ' ' || *p == '\t') p++;
    const char *end = strchr(p, ',');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t')) n--;
    char name[64];
    if (n > 0) {
      int fits = n < sizeof name;
      snprintf(name, sizeof name, "%.*s", (int)(fits ? n : sizeof name - 1), p);
      if (fits && take(name)) {
        size_t used = strlen(text);
        snprintf(text + used, LIST_TEXT_MAX - used, "%s%s", used ? ", " : "", name);
      } else {
        if (all && bad && cap) snprintf(bad, cap, "%s", name);
        all = 0;
      }
    }
    if (!end) break;
    p = end + 1;
  }
  return all;
}

// "Ctrl+C" -> C with MOD_CTRL. 0 when the name is no key.
static int ParseKey(const char *name, KeyBinding *out) {
  static const struct { const char *prefix; int mod; } kMods[] = {
      {"ctrl+", MOD_CTRL}, {"alt+", MOD_ALT}, {"shift+", MOD_SHIFT}};
  int mods = 0;
  for (int again = 1; again;) {
    again = 0;
    for (const auto &m : kMods) {
      size_t n = strlen(m.prefix);
      if (strncasecmp(name, m.prefix, n) == 0 && name[n]) {
        mods |= m.mod;
        name += n;
        again = 1;
      }
    }
  }
  SDL_Keycode k = SDL_GetKeyFromName(name);
  if (k == SDLK_UNKNOWN) return 0;
  out->key = k;
  out->mods = mods;
  return 1;
}

int Actions_BindKeys(int a, const char *list, char *bad, size_t cap) {
  if (!Valid(a)) return 0;
  KeyBinding keys[ACT_BINDINGS_MAX] = {};
  int n = 0;
  int all = EachName(list, s_key_text[a], bad, cap, [&](const char *name) {
    KeyBinding k;
    if (!ParseKey(name, &k)) return 0;
    if (n < ACT_BINDINGS_MAX) keys[n++] = k;
    return 1;
  });
  memcpy(s_keys[a], keys, sizeof keys);
  return all;
}

// A pad input by name: a button, a trigger, or a stick direction; -1 when none.
static int PadInputFor(const char *name) {
  SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
  if (b != SDL_CONTROLLER_BUTTON_INVALID) return (int)b;
  char axis[32];
  size_t n = strlen(name);
  if (n == 0 || n >= sizeof axis) return -1;
  memcpy(axis, name, n + 1);
  int sign = 1;
  if (axis[n - 1] == '-' || axis[n - 1] == '+') {
    sign = axis[n - 1] == '-' ? 0 : 1;
    axis[--n] = 0;
  } else {
    sign = -1;
  }
  SDL_GameControllerAxis x = SDL_GameControllerGetAxisFromString(axis);
  if (x == SDL_CONTROLLER_AXIS_INVALID) return -1;
  int trigger = x == SDL_CONTROLLER_AXIS_TRIGGERLEFT || x == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
  if (trigger ? sign == 0 : sign < 0) return -1;  // a trigger has no "-"; a stick needs a sign
  return PAD_AXIS_FIRST + 2 * (int)x + (trigger ? 1 : sign);
}

int Actions_BindPad(int a, const char *list, char *bad, size_t cap) {
  if (!Valid(a)) return 0;
  int pad[ACT_BINDINGS_MAX];
  for (int &p : pad) p = -1;
  int n = 0;
  int all = EachName(list, s_pad_text[a], bad, cap, [&](const char *name) {
    int input = PadInputFor(name);
    if (input < 0) return 0;
    int seen = 0;
    for (int i = 0; i < n; i++) seen |= pad[i] == input;
    if (!seen && n < ACT_BINDINGS_MAX) pad[n++] = input;
    return 1;
  });
  memcpy(s_pad[a], pad, sizeof pad);
  return all;
}

void Actions_SetPadLayout(int nintendo) { s_nintendo = nintendo != 0; }

void Actions_Reset(void) {
  for (int a = 0; a < ACT_COUNT; a++) {
    Actions_BindKeys(a, kActions[a].keys, nullptr, 0);
    Actions_BindPad(a, kActions[a].pad, nullptr, 0);
  }
  s_nintendo = 0;
  s_bound = 1;
}

static void Bound(void) {
  if (!s_bound) Actions_Reset();
}

void Actions_PrintTable(FILE *f) {
  Bound();
  fputs("  keyboard                       action       what it does\n", f);
  for (int a = 0; a < ACT_COUNT; a++)
    if (s_key_text[a][0])
      fprintf(f, "  %-30s %-12s %s\n", s_key_text[a], kActions[a].name, kActions[a].meaning);
  fputs("  any other key                               stops a skip\n"
        "  mouse: left button = the stylus; right button = right click, steps back in menus;\n"
        "  wheel up = history; wheel down = turns a page, scrolls the history\n"
        "\n"
        "  game controller                action       what it does\n",
        f);
  for (int a = 0; a < ACT_COUNT; a++)
    if (s_pad_text[a][0])
      fprintf(f, "  %-30s %-12s %s\n", s_pad_text[a], kActions[a].name, kActions[a].meaning);
  fprintf(f,
          "  (buttons by position, xbox layout: a bottom, b right, x left, y top; back = select;\n"
          "  pad_layout = nintendo swaps a with b and x with y%s)\n",
          s_nintendo ? ", as now" : "");
}

// ---- Keys ------------------------------------------------------------------------------------

static int ModsHeld(int want, uint16_t mod) {
  return (!(want & MOD_CTRL) || (mod & KMOD_CTRL)) && (!(want & MOD_ALT) || (mod & KMOD_ALT)) &&
         (!(want & MOD_SHIFT) || (mod & KMOD_SHIFT));
}

// The action of a key with these modifiers held, -1 for none.
static int KeyAction(SDL_Keycode k, uint16_t mod) {
  for (int with_mods = 1; with_mods >= 0; with_mods--)
    for (int a = 0; a < ACT_COUNT; a++)
      for (const KeyBinding &b : s_keys[a])
        if (b.key == k && (with_mods ? b.mods && ModsHeld(b.mods, mod) : !b.mods)) return a;
  return -1;
}

static HeldKey *FindHeld(SDL_Keycode k) {
  for (HeldKey &h : s_held)
    if (h.key == k) return &h;
  return nullptr;
}

static void Key(WndHandle w, const SDL_KeyboardEvent *k, int down) {
  SDL_Keycode sym = k->keysym.sym;
  HeldKey *held = FindHeld(sym);
  if (!down) {
    if (!held) return;  // pressed before the window had the keyboard, or taken by an action
    int code = held->code;
    held->key = 0;
    Wnd_Post(w, WND_KEYUP, (uintptr_t)code, 0);
    return;
  }
  if (held) {
    if (k->repeat && IsDirection(held->code))
      Wnd_Post(w, WND_KEYDOWN, (uintptr_t)held->code, WND_KEY_REPEATED);
    return;
  }
  if (k->repeat) return;
  int a = KeyAction(sym, k->keysym.mod);
  int code = a >= 0 ? kActions[a].code : WND_KEY_OTHER;
  if (code < 0) {  // the window's own keys act on the press and never reach the game
    SdlVideo_WindowAction(w, code);
    return;
  }
  if (code == WND_KEY_COPY) {
    // The copy key is sent whole on the press, so letting go of Ctrl first loses nothing;
    // its release is not sent.
    Wnd_Post(w, WND_KEYDOWN, WND_KEY_COPY, 0);
    Wnd_Post(w, WND_KEYUP, WND_KEY_COPY, 0);
    return;
  }
  HeldKey *free_place = FindHeld(0);
  if (!free_place) return;
  free_place->key = sym;
  free_place->code = code;
  Wnd_Post(w, WND_KEYDOWN, (uintptr_t)code, 0);
}

// ---- Game controllers ------------------------------------------------------------------------

static void ActionDown(WndHandle w, int a) {
  int code = kActions[a].code;
  if (code < 0) {
    SdlVideo_WindowAction(w, code);
    return;
  }
  Wnd_Post(w, WND_KEYDOWN, (uintptr_t)code, 0);
  if (IsDirection(code)) s_repeat_at[a] = SDL_GetTicks() + PAD_REPEAT_DELAY_MS;
}

// An unplugged pad lets its actions go without their effect, except the end of a skip.
static void ActionUp(WndHandle w, int a, int unplugged) {
  int code = kActions[a].code;
  if (code < 0 || (unplugged && code != WND_KEY_SKIP)) return;
  Wnd_Post(w, WND_KEYUP, (uintptr_t)code, 0);
}

static void PadInput(WndHandle w, SdlPad *p, int input, int down, int unplugged) {
  if (input < 0 || input >= PAD_INPUTS || p->down[input] == down) return;
  p->down[input] = (uint8_t)down;
  for (int a = 0; a < ACT_COUNT; a++)
    for (int in : s_pad[a]) {
      if (in != input) continue;
      if (down) {
        if (s_act_held[a]++ == 0) ActionDown(w, a);
      } else if (s_act_held[a] > 0 && --s_act_held[a] == 0) {
        ActionUp(w, a, unplugged);
      }
    }
}

static SdlPad *PadFor(SDL_JoystickID id) {
  for (SdlPad &p : s_pads)
    if (p.pad && p.id == id) return &p;
  return nullptr;
}

static void AddPad(int index) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  if (id < 0 || PadFor(id)) return;
  for (SdlPad &p : s_pads)
    if (!p.pad) {
      memset(&p, 0, sizeof p);
      p.pad = SDL_GameControllerOpen(index);
      if (!p.pad) return;
      p.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p.pad));
      return;
    }
}

static void RemovePad(WndHandle w, SDL_JoystickID id) {
  SdlPad *p = PadFor(id);
  if (!p) return;
  for (int i = 0; i < PAD_INPUTS; i++) PadInput(w, p, i, 0, 1);
  SDL_GameControllerClose(p->pad);
  p->pad = nullptr;
}

static int PadButton(int b) {
  if (!s_nintendo) return b;
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return SDL_CONTROLLER_BUTTON_B;
    case SDL_CONTROLLER_BUTTON_B: return SDL_CONTROLLER_BUTTON_A;
    case SDL_CONTROLLER_BUTTON_X: return SDL_CONTROLLER_BUTTON_Y;
    case SDL_CONTROLLER_BUTTON_Y: return SDL_CONTROLLER_BUTTON_X;
    default: return b;
  }
}

static void PadAxis(WndHandle w, SdlPad *p, int axis, int value) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return;
  int neg = PAD_AXIS_FIRST + 2 * axis, pos = neg + 1;
  if (value >= PAD_PRESS) PadInput(w, p, pos, 1, 0);
  else if (value < PAD_RELEASE) PadInput(w, p, pos, 0, 0);
  if (value <= -PAD_PRESS) PadInput(w, p, neg, 1, 0);
  else if (value > -PAD_RELEASE) PadInput(w, p, neg, 0, 0);
}

// ---- Events ----------------------------------------------------------------------------------

void SdlInput_Start(void) {
  Bound();
  memset(s_held, 0, sizeof s_held);
  memset(s_pads, 0, sizeof s_pads);
  memset(s_act_held, 0, sizeof s_act_held);
}

void SdlInput_Stop(void) {
  for (SdlPad &p : s_pads)
    if (p.pad) {
      SDL_GameControllerClose(p.pad);
      p.pad = nullptr;
    }
  memset(s_act_held, 0, sizeof s_act_held);
}

int SdlInput_Event(WndHandle w, const SDL_Event *e) {
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: Key(w, &e->key, e->type == SDL_KEYDOWN); return 1;
    case SDL_CONTROLLERDEVICEADDED: AddPad(e->cdevice.which); return 1;
    case SDL_CONTROLLERDEVICEREMOVED: RemovePad(w, e->cdevice.which); return 1;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      SdlPad *p = PadFor(e->cbutton.which);
      if (p) PadInput(w, p, PadButton(e->cbutton.button), e->type == SDL_CONTROLLERBUTTONDOWN, 0);
      return 1;
    }
    case SDL_CONTROLLERAXISMOTION: {
      SdlPad *p = PadFor(e->caxis.which);
      if (p) PadAxis(w, p, e->caxis.axis, e->caxis.value);
      return 1;
    }
    default: return 0;
  }
}

void SdlInput_Pump(WndHandle w) {
  uint32_t now = SDL_GetTicks();
  for (int a = 0; a < ACT_COUNT; a++)
    if (s_act_held[a] && IsDirection(kActions[a].code) && (int32_t)(now - s_repeat_at[a]) >= 0) {
      Wnd_Post(w, WND_KEYDOWN, (uintptr_t)kActions[a].code, WND_KEY_REPEATED);
      s_repeat_at[a] = now + PAD_REPEAT_MS;
    }
}

uint32_t SdlInput_WaitCap(uint32_t cap) {
  uint32_t now = SDL_GetTicks();
  for (int a = 0; a < ACT_COUNT; a++)
    if (s_act_held[a] && IsDirection(kActions[a].code)) {
      int32_t left = (int32_t)(s_repeat_at[a] - now);
      if (left <= 0) return 0;
      if ((uint32_t)left < cap) cap = (uint32_t)left;
    }
  return cap;
}
