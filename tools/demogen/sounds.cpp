// The demo's music, voices and sound effects, composed and synthesized here.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/demogen/demogen.h"
#include "tools/demogen/synth.h"

// A chord per bar: three MIDI notes from the bottom.
struct Bar {
  int n[3];
};

// Eighth-note arpeggios over the bars (root, fifth, third, fifth, ...), a bass note per bar
// and, when pad is set, the held chord.
static void Accompany(Track *t, const Bar *bars, int count, float bpm, float amp, int pad) {
  float beat = 60 / bpm;
  static const int pattern[8] = {0, 2, 1, 2, 0, 2, 1, 2};
  for (int b = 0; b < count; b++) {
    float at = b * 4 * beat;
    for (int k = 0; k < 8; k++)
      Syn_Note(t, INST_PLUCK, bars[b].n[pattern[k]] + 12 + (k == 6 ? 12 : 0), at + k * beat / 2,
               beat / 2, amp, k & 1 ? 0.4f : -0.4f);
    Syn_Note(t, INST_BASS, bars[b].n[0] - 12, at, 4 * beat, amp * 1.2f, 0);
    if (pad)
      for (int k = 0; k < 3; k++) Syn_Note(t, INST_PAD, bars[b].n[k] + 12, at, 4 * beat, amp * 0.18f, 0);
  }
}

static int Song(const char *dir, const char *name, const Bar *bars, int count, float bpm,
                int lead, const char *melody, float lead_amp, int pad) {
  Track t;
  float seconds = count * 4 * 60 / bpm;
  if (!Trk_Init(&t, 44100, 2, seconds)) return 0;
  Accompany(&t, bars, count, bpm, 0.22f, pad);
  Syn_Sequence(&t, lead, melody, bpm, 0, lead_amp, 0.1f);
  // The tail of the last bar's notes wraps to the start, so the loop has no seam.
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.wav", dir, name);
  int ok = Trk_WriteWav(&t, path, 0.8f);
  Trk_Free(&t);
  return ok;
}

int Demo_Music(const char *dir) {
  // C F G Am in the low octave: MIDI 48 = c3.
  static const Bar title[8] = {{48, 55, 52}, {45, 52, 48}, {41, 48, 45}, {43, 50, 47},
                               {48, 55, 52}, {45, 52, 48}, {41, 48, 45}, {48, 55, 52}};
  static const Bar dusk[8] = {{41, 48, 45}, {43, 50, 47}, {40, 47, 43}, {45, 52, 48},
                              {38, 45, 41}, {43, 50, 47}, {48, 55, 52}, {48, 55, 52}};
  static const Bar night[8] = {{45, 52, 48}, {41, 48, 45}, {38, 45, 41}, {40, 47, 44},
                               {45, 52, 48}, {41, 48, 45}, {38, 45, 41}, {40, 47, 44}};
  static const Bar ending[8] = {{48, 55, 52}, {43, 50, 47}, {45, 52, 48}, {40, 47, 43},
                                {41, 48, 45}, {48, 55, 52}, {41, 48, 45}, {43, 50, 47}};
  return Song(dir, "S02", title, 8, 84, INST_MUSICBOX,
              "e5:1 g5:1 c6:1 g5:1 a5:1.5 g5:0.5 e5:2 f5:1 a5:1 c6:1 a5:1 g5:3 r:1 "
              "e5:1 g5:1 c6:1 d6:1 e6:1.5 d6:0.5 c6:2 a5:1 c6:1 b5:1 d6:1 c6:3 r:1",
              0.5f, 0) &&
         Song(dir, "YUUGURE", dusk, 8, 76, INST_BELL,
              "a4:2 g4:1 a4:1 b4:2 d5:2 g4:3 e4:1 a4:4 f4:2 a4:1 d5:1 b4:3 g4:1 c5:2 e5:2 c5:4",
              0.35f, 1) &&
         Song(dir, "YORU", night, 8, 66, INST_BELL,
              "e5:2 r:1 c5:1 a4:3 r:1 d5:2 f5:1 e5:1 g#4:4 e5:1 a5:1 g5:1 e5:1 f5:3 r:1 "
              "d5:1 c5:1 b4:1 d5:1 a4:4",
              0.3f, 1) &&
         Song(dir, "AKARI", ending, 8, 72, INST_MUSICBOX,
              "e5:2 d5:2 c5:2 b4:2 a4:2 g4:2 a4:2 b4:2 c5:2 e5:2 g5:2 e5:2 f5:2 a5:2 g5:4",
              0.5f, 1);
}

// ---- Voices ------------------------------------------------------------------------------------
struct Line {
  const char *name;
  const char *morae;
  float f0, breath, seconds;
};

int Demo_Voices(const char *dir) {
  static const Line lines[] = {
      {"NATSU01", "a re ? , ko ko , do ko ?", 290, 0.05f, 2.2f},
      {"NATSU02", "ki re i , . . chi i sa na hi ka ri", 280, 0.08f, 2.6f},
      {"NATSU03", "a ri ga to o", 300, 0.05f, 1.6f},
      {"HIKARI01", "ko Q chi , da yo", 420, 0.35f, 1.6f},
      {"EYE", "chi i sa na hi ka ri no , mi chi shi ru be", 230, 0.1f, 3.2f},
  };
  for (const Line &l : lines) {
    Track t;
    if (!Trk_Init(&t, 22050, 1, l.seconds)) return 0;
    Syn_Speak(&t, l.morae, 0.15f, l.f0, l.breath, 1);
    char path[1024];
    snprintf(path, sizeof path, "%s/%s.wav", dir, l.name);
    int ok = Trk_WriteWav(&t, path, 0.7f);
    Trk_Free(&t);
    if (!ok) return 0;
  }
  return 1;
}

// ---- Sound effects -----------------------------------------------------------------------------
static int WriteEffect(Track *t, const char *dir, const char *name, float peak) {
  char path[1024];
  snprintf(path, sizeof path, "%s/%s.wav", dir, name);
  int ok = Trk_WriteWav(t, path, peak);
  Trk_Free(t);
  return ok;
}

int Demo_Effects(const char *dir) {
  Track t;
  // CHIME: a rising bell arpeggio.
  if (!Trk_Init(&t, 22050, 1, 1.8f)) return 0;
  static const int chime[4] = {84, 88, 91, 96};
  for (int i = 0; i < 4; i++) Syn_Note(&t, INST_BELL, chime[i], 0.09f * i, 0.3f, 1, 0);
  if (!WriteEffect(&t, dir, "CHIME", 0.7f)) return 0;

  // STEP: four soft steps on grass.
  if (!Trk_Init(&t, 22050, 1, 1.8f)) return 0;
  for (int s = 0; s < 4; s++) {
    Noise n;
    Noise_Init(&n, 22050, 500, 400, 11 + s);
    int at = (int)(22050 * (0.05f + 0.4f * s));
    for (int i = 0; i < 2600; i++) Trk_Add(&t, at + i, Noise_Next(&n) * expf(-i / 500.0f), 0);
  }
  if (!WriteEffect(&t, dir, "STEP", 0.6f)) return 0;

  // WIND: filtered noise that swells and falls; loops (its ends meet at silence-free level).
  if (!Trk_Init(&t, 22050, 1, 4)) return 0;
  {
    Noise lo, hi;
    Noise_Init(&lo, 22050, 400, 300, 5);
    Noise_Init(&hi, 22050, 1200, 600, 6);
    for (int i = 0; i < t.frames; i++) {
      float ph = (float)i / t.frames;
      float swell = 0.55f + 0.45f * sinf(6.2832f * ph) * sinf(6.2832f * 2 * ph + 1);
      Trk_Add(&t, i, (Noise_Next(&lo) + 0.4f * Noise_Next(&hi)) * swell, 0);
    }
  }
  if (!WriteEffect(&t, dir, "WIND", 0.45f)) return 0;

  // SHINE: a rising sweep with a shimmer, for the flash of light.
  if (!Trk_Init(&t, 22050, 1, 1.4f)) return 0;
  {
    float ph = 0;
    for (int i = 0; i < t.frames; i++) {
      float sec = i / 22050.0f, hz = 600 + 2400 * sec / 1.4f;
      ph += hz / 22050;
      float env = sinf(3.14159f * sec / 1.4f);
      Trk_Add(&t, i, (sinf(6.2832f * ph) + 0.5f * sinf(6.2832f * 1.5f * ph)) * env *
                         (0.7f + 0.3f * sinf(6.2832f * 30 * sec)), 0);
    }
  }
  if (!WriteEffect(&t, dir, "SHINE", 0.6f)) return 0;

  // SPLASH: a slip at the river's edge.
  if (!Trk_Init(&t, 22050, 1, 1.2f)) return 0;
  {
    Noise n;
    Noise_Init(&n, 22050, 1800, 1500, 9);
    for (int i = 0; i < t.frames; i++)
      Trk_Add(&t, i, Noise_Next(&n) * expf(-i / 4000.0f) * (i < 200 ? i / 200.0f : 1), 0);
  }
  if (!WriteEffect(&t, dir, "SPLASH", 0.7f)) return 0;

  // PI: the title buttons' click.
  if (!Trk_Init(&t, 22050, 1, 0.25f)) return 0;
  Syn_Note(&t, INST_MUSICBOX, 93, 0, 0.05f, 1, 0);
  return WriteEffect(&t, dir, "PI", 0.6f);
}

// The opening movie's sound: a swelling chord and the light's chime as it arrives.
int Demo_MovieSound(const char *dir, float seconds) {
  Track t;
  if (!Trk_Init(&t, 22050, 1, seconds)) return 0;
  static const int chord[4] = {60, 64, 67, 72};
  for (int k = 0; k < 4; k++) Syn_Note(&t, INST_PAD, chord[k], 0, seconds - 0.6f, 0.2f, 0);
  static const int rise[6] = {72, 76, 79, 84, 88, 91};
  for (int k = 0; k < 6; k++) Syn_Note(&t, INST_MUSICBOX, rise[k], 0.2f + 0.3f * k, 0.3f, 0.5f, 0);
  Syn_Note(&t, INST_BELL, 96, seconds * 0.62f, 0.5f, 0.6f, 0);
  char path[1024];
  snprintf(path, sizeof path, "%s/OPENING.wav", dir);
  int ok = Trk_WriteWav(&t, path, 0.7f);
  Trk_Free(&t);
  return ok;
}
