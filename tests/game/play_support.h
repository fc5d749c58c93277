// Runs the player headless on a test game (a subprocess on the virtual clock, driven by an
// input script) and reads back what it showed (PNG screenshots) and played (a captured WAV).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/game_builder.h"

// The pictures, window images and sounds every test game shares: BG1 red, BG2 blue, RULE (rule
// values rising from left to right), CHARA (a 40 x 60 yellow sprite), BTNH (a 60 x 20 green
// button highlight); music THEME (440 Hz for 1 s, then
// 660 Hz for 2 s), effects CHIME (1000 Hz, 300 ms) and HUM (2000 Hz,
// 1 s).
bool Play_AddAssets(TestGame *g, std::string *err);

struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // w x h x 3
  bool ok() const { return w == 320 && h == 240; }
  // The pixel reduced to RGB565 (what the player drew).
  uint16_t At(int x, int y) const;
  // Pixels in the rectangle whose red, green and blue are all at least `level`.
  int Bright(int x, int y, int w, int h, int level = 200) const;
};
Shot Play_ReadPng(const std::string &path);

// Runs the player on g with the input lines; the run ends at run_for virtual ms. The capture
// file is written when wav is not empty. Returns the exit code (-1 when it could not run).
int Play_Run(const TestGame &g, const std::string &input, uint32_t run_for,
             const std::string &wav = "");

// A captured WAV: 16-bit samples, interleaved channels.
struct Capture {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
  // Strength of a tone of freq Hz over [from_ms, to_ms) of the first channel (Goertzel, as
  // the amplitude of a sine of that frequency, 0..32767).
  double Tone(double freq, int from_ms, int to_ms) const;
};
Capture Play_ReadWav(const std::string &path);
