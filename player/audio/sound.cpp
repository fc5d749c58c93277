// Sound service.
#include "player/audio/sound.h"

#include <cstdio>
#include <cstring>

#include "common/formats.h"
#include "common/names.h"
#include "player/audio/bank.h"
#include "player/audio/codec.h"
#include "player/audio/mixer.h"
#include "player/audio/output.h"
#include "player/shell/shell.h"

// Process lifetime: Snd_Init to Snd_Term.
static SoundBank g_se_bank;
static SoundBank g_voice_bank;
static int g_audio_started;

int32_t Snd_LevelIndex(int level) {
  if (level < 0) level = 0;
  if (level > SND_LEVEL_MAX) level = SND_LEVEL_MAX;
  return level * 24 / 15 - 16;
}

// A name is usable in a file path when it holds no separator, no drive colon and is not a ".."
// component. Double-byte Shift-JIS characters are stepped over whole, since their second byte
// may be the value of '\'.
static int Snd_NameIsSafe(const char *name) {
  if (!name || !name[0]) return 0;
  if (strcmp(name, "..") == 0) return 0;
  for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
    if (Name_IsLeadByte(*p)) {
      if (!p[1]) return 0;
      p++;
      continue;
    }
    if (*p == '\\' || *p == '/' || *p == ':') return 0;
  }
  return 1;
}

// "<game>BGM\<NAME>.MP3" or "<game>SE\<NAME>.MP3" in 260 bytes; 0 when it does not fit.
// The name is upper-cased by the entry-name rule, as the converter names the files it writes,
// so that a script's spelling finds them on a file system that tells case apart.
static int Snd_FilePath(char *out, const char *folder, const char *name) {
  if (!Snd_NameIsSafe(name) || strlen(name) >= STREAM_PATH_MAX) return 0;
  char upper[STREAM_PATH_MAX];
  Name_UpperCopy(upper, name, STREAM_PATH_MAX);
  int n = snprintf(out, STREAM_PATH_MAX, "%s%s\\%s.MP3", g_module_dir, folder, upper);
  return n > 0 && n < STREAM_PATH_MAX;
}

static void Snd_OpenBank(SoundBank *bank, const char *file, const char magic[4]) {
  char path[STREAM_PATH_MAX];
  int n = snprintf(path, sizeof path, "%s%s", g_module_dir, file);
  if (n > 0 && n < (int)sizeof path) Bank_Open(bank, path, magic);
  else memset(bank, 0, sizeof *bank);
}

void Snd_Init(void) {
  Snd_OpenBank(&g_voice_bank, "tovan.dvc", BANK_MAGIC_VOICE);
  Snd_OpenBank(&g_se_bank, "tovan.dsn", BANK_MAGIC_SE);
  if (WaveOut_Open(SND_OUTPUT_RATE, 2) == 0) {
    Mix_Create(SND_OUTPUT_RATE);
    g_audio_started = 1;
  }
  Mp3_LoadOverlay();
  Mix_SetVolume(SND_BGM_CHANNEL, 0);
  for (int s = 0; s < SND_SE_SLOTS; s++) Mix_SetVolume(SND_SE_FIRST + s, 0);
}

void Snd_Term(void) {
  g_audio_started = 0;
  Snd_StopSe(-1, 0);
  Mix_Stop(SND_BGM_CHANNEL, 0);
  WaveOut_Close();
  Mix_Destroy();
  Mp3_FreeOverlay();
  Bank_Close(&g_voice_bank);
  Bank_Close(&g_se_bank);
}

void Snd_Suspend(void) { WaveOut_Close(); }

void Snd_Resume(void) {
  if (g_audio_started) WaveOut_Restart();
}

int Snd_StartSound(int channel, const char *name, int loop) {
  char path[STREAM_PATH_MAX];
  StreamDesc desc;
  memset(&desc, 0, sizeof desc);
  int have = 0;
  if (channel == SND_BGM_CHANNEL) {
    desc.kind = STREAM_MAPPED_FILE;
    have = Snd_FilePath(path, "BGM", name);
    desc.path = path;
  } else {
    desc.kind = STREAM_COPY;
    if (Bank_Find(&g_se_bank, name, &desc.data, &desc.size)) {
      have = 1;
    } else {
      have = Snd_FilePath(path, "SE", name);
      desc.path = path;
    }
  }
  // A name that makes no usable path leaves the channel unloaded and silent, as a missing
  // file would.
  if (have) Mix_Load(channel, &g_stream_ops, &desc);
  else Mix_Unload(channel);
  Mix_Play(channel, loop, 0);
  return 1;
}

void Snd_PlayBgm(const char *name, int loop) {
  Mix_Stop(SND_BGM_CHANNEL, 0);
  Snd_StartSound(SND_BGM_CHANNEL, name, loop);
}

void Snd_StopBgm(int fade_ms) { Mix_Stop(SND_BGM_CHANNEL, fade_ms); }

void Snd_PlaySe(const char *name, int slot, int loop) {
  if (slot < 0 || slot >= SND_SE_SLOTS) return;
  Mix_Stop(SND_SE_FIRST + slot, 0);
  Snd_StartSound(SND_SE_FIRST + slot, name, loop);
}

void Snd_StopSe(int slot, int fade_ms) {
  if (slot == -1) {
    for (int s = 0; s < SND_SE_SLOTS; s++) Mix_Stop(SND_SE_FIRST + s, fade_ms);
  } else if (slot >= 0 && slot < SND_SE_SLOTS) {
    Mix_Stop(SND_SE_FIRST + slot, fade_ms);
  }
}

int Snd_IsSePlaying(int slot) {
  return slot >= 0 && slot < SND_SE_SLOTS && Mix_IsPlaying(SND_SE_FIRST + slot);
}

void Snd_PlayVoice(const char *name, int slot, int loop) {
  if (slot < 0 || slot >= SND_VOICE_SLOTS) return;
  Snd_StopVoice(slot);
  StreamDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.kind = STREAM_MEMORY;
  if (!Bank_Find(&g_voice_bank, name, &desc.data, &desc.size)) return;
  Mix_Load(SND_VOICE_FIRST + slot, &g_stream_ops, &desc);
  Mix_Play(SND_VOICE_FIRST + slot, loop, 0);
}

void Snd_StopVoice(int slot) {
  if (slot == -1) {
    for (int s = 0; s < SND_VOICE_SLOTS; s++) Mix_Stop(SND_VOICE_FIRST + s, 0);
  } else if (slot >= 0 && slot < SND_VOICE_SLOTS) {
    Mix_Stop(SND_VOICE_FIRST + slot, 0);
  }
}

int Snd_IsVoicePlaying(int slot) {
  return slot >= 0 && slot < SND_VOICE_SLOTS && Mix_IsPlaying(SND_VOICE_FIRST + slot);
}

void Snd_SetBgmVolume(int level) { Mix_SetVolume(SND_BGM_CHANNEL, Snd_LevelIndex(level)); }

void Snd_SetSeVolume(int level) {
  for (int s = 0; s < SND_SE_SLOTS; s++) Mix_SetVolume(SND_SE_FIRST + s, Snd_LevelIndex(level));
}

void Snd_SetVoiceVolume(int level) {
  for (int s = 0; s < SND_VOICE_SLOTS; s++) Mix_SetVolume(SND_VOICE_FIRST + s, Snd_LevelIndex(level));
}

int Snd_HeardTick(int channel, uint32_t *tick) {
  uint64_t frame;
  return Mix_ChannelStartFrame(channel, &frame) && WaveOut_HeardTick(frame, tick);
}
