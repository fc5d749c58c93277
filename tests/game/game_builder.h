// Builds small games for tests: scripts assembled from source text, pictures as converted image
// records, the window images, packed with the archive writer into tovan.dat in a folder of its
// own; music made by lame from generated tones into BGM/, sound effects into a bank tovan.dsn.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct TestGame {
  std::string dir;  // with a trailing '/'
  std::map<std::string, std::vector<uint8_t>> entries;
  struct Sound {
    std::string name;
    std::vector<uint8_t> data;  // the bank entry: "ExSE", frame count, MPEG stream
  };
  std::vector<Sound> effects;
};

// A new empty folder under the system's temporary folder.
std::string Tg_TempDir(const char *tag);
void Tg_Begin(TestGame *g, const char *tag);

// Assembles UTF-8 source as the script NAME (entry NAME.WBI); the message names the line.
bool Tg_AddScript(TestGame *g, const char *name, const std::string &source, std::string *err);
// A picture entry NAME.WBM of w x h from pixel(x, y); alpha(x, y) when given.
void Tg_AddImage(TestGame *g, const char *name, uint32_t w, uint32_t h,
                 std::function<uint16_t(int, int)> pixel,
                 std::function<uint8_t(int, int)> alpha = nullptr);
void Tg_AddSolid(TestGame *g, const char *name, uint32_t w, uint32_t h, uint16_t colour);
// The frame, name plates, wait icon, extra glyphs and the choice frame.
void Tg_AddWindowImages(TestGame *g);

// A sine tone of freq Hz for ms milliseconds, 16-bit mono 22050 Hz, encoded by lame. Empty on
// failure.
std::vector<uint8_t> Tg_EncodeTone(double freq, int ms, std::string *err);
std::vector<uint8_t> Tg_EncodeTones(const std::vector<std::pair<double, int>> &parts,
                                    std::string *err);
bool Tg_AddMusic(TestGame *g, const char *name, double freq, int ms, std::string *err);
// Music of several tones one after another: (freq, ms) pairs.
bool Tg_AddMusicParts(TestGame *g, const char *name,
                      const std::vector<std::pair<double, int>> &parts, std::string *err);
bool Tg_AddEffect(TestGame *g, const char *name, double freq, int ms, std::string *err);

// Writes tovan.dat (and tovan.dsn when effects were added). 1 on success.
bool Tg_Write(TestGame *g, std::string *err);

// RGB565 from 8-bit components.
inline uint16_t Tg_Rgb(int r, int g, int b) {
  return (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
