// Auto mode: the waiting page's clock starts once the page waits and no voice plays; a voice
// that starts again (or still plays) holds it back. The game never sees anything but the
// click that turns the page, latched without a tap jump, so a script's tap jump is not taken
// by auto mode.
#include "player/system/automode.h"

#include "platform/plat.h"
#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/system/hostconf.h"
#include "player/system/notice.h"

// Process lifetime.
static int s_on;
static int s_ready;         // the page waits with no voice: s_ready_at is when that began
static uint32_t s_ready_at;

void Auto_Toggle(void) {
  s_on = !s_on;
  s_ready = 0;
  Notice_SetMarker(s_on);
}

void Auto_Stop(void) {
  if (!s_on) return;
  s_on = 0;
  s_ready = 0;
  Notice_SetMarker(0);
}

int Auto_IsOn(void) { return s_on; }

uint32_t Auto_PauseMs(int chars) {
  int64_t ms = (int64_t)HostConf_GetInt(HOSTCONF_AUTO_PAUSE_MS) +
               (int64_t)HostConf_GetInt(HOSTCONF_AUTO_PAUSE_PER_CHAR_MS) * (chars < 0 ? 0 : chars);
  return ms > 600000 ? 600000u : (uint32_t)ms;
}

static int voice_playing(void) {
  for (int slot = 0; slot < SND_VOICE_SLOTS; slot++)
    if (Snd_IsVoicePlaying(slot)) return 1;
  return 0;
}

int Auto_PageTurnDue(void) {
  if (!s_on) return 0;
  if (voice_playing()) {
    s_ready = 0;
    return 0;
  }
  uint32_t now = Plat_Ticks();
  if (!s_ready) {
    s_ready = 1;
    s_ready_at = now;
  }
  if (now - s_ready_at < Auto_PauseMs(Msg_PageChars())) return 0;
  s_ready = 0;
  return 1;
}

void Auto_PageEnded(void) { s_ready = 0; }
