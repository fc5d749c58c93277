// The game-state record: every piece of scenario state a save keeps, in one record of 19780
// bytes whose layout is fixed because saves store it byte for byte. Integers are 32-bit
// little-endian, strings zero-terminated Shift-JIS. Several subsystems of the player keep their
// state in regions of it (sprites, message window, background and tone, sound slots); the save
// block (common/formats.h) holds fifteen of them.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  GS_NAME_COUNT = 4,
  GS_NAME_SIZE = 16,
  GS_VAR_COUNT = 2048,
  GS_SPRITE_COUNT = 80,
  GS_BUTTON_COUNT = 64,
  GS_CALL_DEPTH = 8,
  GS_NAME32 = 32,
  GS_MSG_TEXT_SIZE = 512,
  GS_SE_SLOTS = 8,
  GS_VOICE_SLOTS = 4,
  GS_REGISTER_COUNT = 7,
  GS_CHOICE_COUNT = 4,
  GS_CHOICE_TEXT_SIZE = 64,
};

// One sprite: twenty-four 32-bit words. `image` is a 32-bit handle of the loaded image (0 =
// none), not a pointer, so the record keeps its size on every machine; the graphics module
// resolves handles to images. In a save only whether it is zero matters.
struct Sprite {
  char name[32];
  uint32_t image;
  int32_t parent;
  int32_t id;
  int32_t pending_delete;
  int32_t visible;
  int32_t layer;
  int32_t x, y;
  int32_t src_x, src_y;
  int32_t w, h;
  int32_t from_x, from_y;
  int32_t to_x, to_y;
};
static_assert(sizeof(Sprite) == 96, "sprite record is 24 words");

// A clickable button: landscape rectangle, the sprite shown while highlighted, and the
// command index to jump to (0 = not active).
struct Button {
  int32_t sprite_id;
  int32_t x, y, w, h;
  int32_t target;
};
static_assert(sizeof(Button) == 24, "button record is 6 words");

struct CallFrame {
  char script[32];  // empty for a call inside the same script
  int32_t return_pc;
};
static_assert(sizeof(CallFrame) == 36, "call frame is 36 bytes");

struct SaveStamp {
  int32_t month0;  // month - 1
  int32_t day;
  int32_t hour;
  int32_t minute;
  int32_t used;    // 1 in a used slot
};

struct GameState {
  char names[GS_NAME_COUNT][GS_NAME_SIZE];
  int32_t vars[GS_VAR_COUNT];
  Sprite sprites[GS_SPRITE_COUNT];
  Button buttons[GS_BUTTON_COUNT];
  CallFrame calls[GS_CALL_DEPTH];
  int32_t call_depth;
  char script_name[32];
  char save_label[32];
  int32_t pc;  // index of the next command; -1 = stopped
  char speaker[32];
  char msg_text[GS_MSG_TEXT_SIZE];
  int32_t text_pos;
  int32_t text_column;
  int32_t text_line;
  int32_t redraw_deferred;
  char bg_name[32];
  int32_t bg_h_align;
  int32_t bg_v_align;
  char rule_name[32];
  uint16_t tone[256];
  int32_t tone_on;
  char bgm_name[32];
  int32_t bgm_loop;
  char se_names[GS_SE_SLOTS][32];
  int32_t se_loop[GS_SE_SLOTS];
  char voice_names[GS_VOICE_SLOTS][32];
  int32_t voice_loop[GS_VOICE_SLOTS];
  int32_t tap_jump;  // command index + 1; 0 = none
  int32_t regs[GS_REGISTER_COUNT];
  char choice_text[GS_CHOICE_COUNT][GS_CHOICE_TEXT_SIZE];
  int32_t choice_target[GS_CHOICE_COUNT];  // -1 = none
  int32_t choice_count;
  int32_t skip_lock;
  SaveStamp stamp;
};

#define GS_CHECK(field, off) static_assert(offsetof(GameState, field) == (off), #field)
GS_CHECK(names, 0);
GS_CHECK(vars, 64);
GS_CHECK(sprites, 8256);
GS_CHECK(buttons, 15936);
GS_CHECK(calls, 17472);
GS_CHECK(call_depth, 17760);
GS_CHECK(script_name, 17764);
GS_CHECK(save_label, 17796);
GS_CHECK(pc, 17828);
GS_CHECK(speaker, 17832);
GS_CHECK(msg_text, 17864);
GS_CHECK(text_pos, 18376);
GS_CHECK(text_column, 18380);
GS_CHECK(text_line, 18384);
GS_CHECK(redraw_deferred, 18388);
GS_CHECK(bg_name, 18392);
GS_CHECK(bg_h_align, 18424);
GS_CHECK(bg_v_align, 18428);
GS_CHECK(rule_name, 18432);
GS_CHECK(tone, 18464);
GS_CHECK(tone_on, 18976);
GS_CHECK(bgm_name, 18980);
GS_CHECK(bgm_loop, 19012);
GS_CHECK(se_names, 19016);
GS_CHECK(se_loop, 19272);
GS_CHECK(voice_names, 19304);
GS_CHECK(voice_loop, 19432);
GS_CHECK(tap_jump, 19448);
GS_CHECK(regs, 19452);
GS_CHECK(choice_text, 19480);
GS_CHECK(choice_target, 19736);
GS_CHECK(choice_count, 19752);
GS_CHECK(skip_lock, 19756);
GS_CHECK(stamp, 19760);
#undef GS_CHECK
static_assert(sizeof(GameState) == 19780, "game-state record is 19780 bytes");
