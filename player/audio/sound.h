// Sound service: background music, sound effects and voices on fixed mixer channels, the three
// volume levels, and the start-up, shutdown, suspend and resume of the audio parts. Everything
// here runs on the main thread.
//
// Channel map: 0 music (and a movie's sound), 1..8 effect slots 0..7, 10..13 voice slots 0..3.
// Music comes from <game>\BGM\<name>.MP3, effects from tovan.dsn or else <game>\SE\<name>.MP3,
// voices from tovan.dvc only. A name that would put a path separator, a drive colon or a ".."
// component into a file path is not played from a file.
#pragma once
#include <cstdint>

enum {
  SND_BGM_CHANNEL = 0,
  SND_SE_FIRST = 1,
  SND_SE_SLOTS = 8,
  SND_VOICE_FIRST = 10,
  SND_VOICE_SLOTS = 4,
  SND_OUTPUT_RATE = 22050,
  SND_LEVEL_MAX = 15,
};

void Snd_Init(void);
void Snd_Term(void);
void Snd_Suspend(void);
void Snd_Resume(void);
void Snd_PlayBgm(const char *name, int loop);
void Snd_StopBgm(int fade_ms);
void Snd_PlaySe(const char *name, int slot, int loop);
void Snd_StopSe(int slot, int fade_ms);  // slot -1: every effect slot
int Snd_IsSePlaying(int slot);
void Snd_PlayVoice(const char *name, int slot, int loop);
void Snd_StopVoice(int slot);  // slot -1: every voice slot
int Snd_IsVoicePlaying(int slot);
void Snd_SetBgmVolume(int level);
void Snd_SetSeVolume(int level);
void Snd_SetVoiceVolume(int level);

// Mixer volume index of a menu level 0..15: level * 24 / 15 - 16 (levels outside are clamped).
int32_t Snd_LevelIndex(int level);
// Loads a sound into a channel as the service does: 0 = music from the BGM folder, other
// channels effects from the effect bank or the SE folder; then plays it. Always 1.
int Snd_StartSound(int channel, const char *name, int loop);
// The tick at which the first frame of the sound now playing on channel is heard (after the
// frames queued ahead of it on the output): 1 and *tick once it has been mixed, else 0 (not
// mixed yet, not playing, or no output).
int Snd_HeardTick(int channel, uint32_t *tick);
