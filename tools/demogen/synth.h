// Sound for the demo generator: a float sample buffer, a few instruments (plucked string,
// bell, soft pad, bass), a note-list sequencer, a formant voice and WAV output.
#pragma once
#include <cstdint>

struct Track {
  int rate, channels;
  int frames;
  float *s;  // frames * channels
};

int Trk_Init(Track *t, int rate, int channels, float seconds);
void Trk_Free(Track *t);
// Adds v at frame i, panned (-1 left .. 1 right) on a stereo track.
void Trk_Add(Track *t, int i, float v, float pan);
// Scales the track so its peak is `peak` (0..1) and writes it as 16-bit PCM WAV.
int Trk_WriteWav(Track *t, const char *path, float peak);

enum { INST_PLUCK, INST_BELL, INST_PAD, INST_BASS, INST_MUSICBOX };
float Syn_NoteHz(int midi);
// One note of an instrument starting at `at` seconds, `len` seconds long.
void Syn_Note(Track *t, int inst, int midi, float at, float len, float amp, float pan);
// A note list: "c5:1 e5:0.5 r:1 g#4:2", pitch name and octave (r = rest), then beats.
// Returns the length in beats.
float Syn_Sequence(Track *t, int inst, const char *notes, float bpm, float at, float amp,
                   float pan);

// Filtered noise: band centre hz (0 = white), one sample per call.
struct Noise {
  uint32_t seed;
  float y1, y2, b, c, a;
};
void Noise_Init(Noise *n, float rate, float hz, float bw, uint32_t seed);
float Noise_Next(Noise *n);

// Speech-like sound from mora tokens separated by spaces ("ko Q chi da yo ?"): a glottal
// source at f0 Hz through three formant resonators, with noise for the consonants.
void Syn_Speak(Track *t, const char *morae, float at, float f0, float breath, float amp);
