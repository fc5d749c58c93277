// Auto mode: the waiting page's clock starts once the page waits and no voice plays; a voice
// that starts again (or still plays) holds it back. The mixer is done with a voice while the
// output still holds the last of it queued ahead of the speaker, so after a voice (one seen
// playing during the wait, or the page's own) the clock starts only once all that was mixed by
// then has been heard: the pause always follows the voice as heard. The game never sees
// anything but the click that turns the page, latched without a tap jump, so a script's tap
// jump is not taken by auto mode.
#include "player/system/automode.h"

#include <cstdio>

#include "platform/plat.h"
#include "player/audio/mixer.h"
#include "player/audio/output.h"
#include "player/audio/sound.h"
#include "player/gfx/message.h"
#include "player/system/backlog.h"
#include "player/system/hostconf.h"
#include "player/system/notice.h"

// Process lifetime.
static int s_on;
static int s_ready;         // the page waits with no voice: the pause counts from s_ready_at
static uint32_t s_ready_at;
static int s_voice_seen;    // a voice played during this page's wait

void Auto_Toggle(void) {
  s_on = !s_on;
  s_ready = 0;
  s_voice_seen = 0;
  Notice_SetMarker(s_on);
}

void Auto_Stop(void) {
  if (!s_on) return;
  s_on = 0;
  s_ready = 0;
  s_voice_seen = 0;
  Notice_SetMarker(0);
}

int Auto_IsOn(void) { return s_on; }

uint32_t Auto_PauseMs(int chars) {
  int64_t ms = (int64_t)HostConf_GetInt(HOSTCONF_AUTO_PAUSE_MS) +
               (int64_t)HostConf_GetInt(HOSTCONF_AUTO_PAUSE_PER_CHAR_MS) * (chars < 0 ? 0 : chars);
  return ms > 600000 ? 600000u : (uint32_t)ms;
}

const int g_auto_pace_ms[AUTO_PACE_STEPS] = {250, 500, 1000, 1500, 2000, 3000, 4000, 6000};

static const char s_txt_pace[] = "\x83\x49\x81\x5b\x83\x67\x91\xd2\x82\xbf\x8e\x9e\x8a\xd4";  // オート待ち時間
static const char s_txt_seconds[] = "\x95\x62";  // 秒

int Auto_ChangePace(int faster) {
  int now = HostConf_GetInt(HOSTCONF_AUTO_PAUSE_MS);
  // The next step in that direction (also from a pause of the reader's own between two).
  int next = now;
  if (faster) {
    for (int i = AUTO_PACE_STEPS - 1; i >= 0; i--)
      if (g_auto_pace_ms[i] < now) {
        next = g_auto_pace_ms[i];
        break;
      }
  } else {
    for (int i = 0; i < AUTO_PACE_STEPS; i++)
      if (g_auto_pace_ms[i] > now) {
        next = g_auto_pace_ms[i];
        break;
      }
  }
  if (next != now) {  // at the fastest or slowest step the settings stay as they are
    HostConf_SetInt(HOSTCONF_AUTO_PAUSE_MS, next);
    HostConf_SetInt(HOSTCONF_AUTO_PAUSE_PER_CHAR_MS, next / 20);
    if (!HostConf_Save())
      fprintf(stderr, "player: cannot write the settings file %s\n", HostConf_Path());
  }
  char text[64];
  snprintf(text, sizeof text, "%s %d.%02d%s", s_txt_pace, next / 1000, next % 1000 / 10,
           s_txt_seconds);
  Notice_Show(text);
  return next;
}

static int voice_playing(void) {
  for (int slot = 0; slot < SND_VOICE_SLOTS; slot++)
    if (Snd_IsVoicePlaying(slot)) return 1;
  return 0;
}

// The page on screen started a voice (the history keeps it with the page).
static int page_has_voice(void) {
  const char *voice = nullptr;
  return Backlog_Page(Backlog_Count() - 1, nullptr, nullptr, nullptr, &voice) && voice && voice[0];
}

// The tick by which everything mixed so far is heard: now when that is past or unknown (no
// output, so nothing to hear).
static uint32_t mixed_heard_tick(uint32_t now) {
  uint32_t tick;
  if (!WaveOut_HeardTick(Mix_FramesMixed(), &tick) || (int32_t)(tick - now) < 0) return now;
  return tick;
}

int Auto_PageTurnDue(void) {
  if (!s_on) return 0;
  if (voice_playing()) {
    s_ready = 0;
    s_voice_seen = 1;
    return 0;
  }
  uint32_t now = Plat_Ticks();
  if (!s_ready) {
    s_ready = 1;
    s_ready_at = s_voice_seen || page_has_voice() ? mixed_heard_tick(now) : now;
  }
  int32_t waited = (int32_t)(now - s_ready_at);
  if (waited < 0 || (uint32_t)waited < Auto_PauseMs(Msg_PageChars())) return 0;
  s_ready = 0;
  return 1;
}

void Auto_PageEnded(void) {
  s_ready = 0;
  s_voice_seen = 0;
}
