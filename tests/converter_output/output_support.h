// Fixtures of the output-pass tests: a folder of its own per test (the process id in its
// name, so parallel runs never meet), desktop archives written with the packer, the run state
// pointed at them, and every message box captured as UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/wbpack/wbpack.h"

namespace out_test {

// A fresh folder under the test temp folder; removed with everything in it on destruction.
struct TempFolder {
  std::string path;  // ends in '/'
  explicit TempFolder(const char *tag);
  ~TempFolder();
  std::string operator+(const std::string &name) const { return path + name; }
};

struct Entry {
  std::string name;
  std::vector<uint8_t> data;
};

// Writes archive n (Data/KOVRAXnn.WBP) under install (ending in '/'), reads its index and sets
// g_conv.entry_count[n]. Returns the entry count read back.
int WriteArchive(const std::string &install, int n, const std::vector<Entry> &entries);

// Resets g_conv to start values with the given folders (each ending in '/'), the dither table
// and the glyph transform built, and the virtual clock on so the passes' sleeps cost nothing.
void SetUpRun(const std::string &install, const std::string &output);

// Packed resources and sound records.
std::vector<uint8_t> PackPicture(int w, int h, const std::vector<uint8_t> &bgr,
                                 const std::vector<uint8_t> *alpha);
std::vector<uint8_t> PackScript(const std::vector<uint8_t> &data);
// A ".WPN" record of 16-bit mono PCM at the given rate.
std::vector<uint8_t> MakeWpn(const std::vector<int16_t> &samples, int rate);
// n samples of a sine of the given frequency and peak at 22050 Hz.
std::vector<int16_t> Sine(int n, double hz, double peak);

// Every message box while alive, as UTF-8 text; boxes answer OK.
struct BoxCapture {
  BoxCapture();
  ~BoxCapture();
  std::vector<std::string> texts;
};

std::vector<uint8_t> ReadFile(const std::string &path);
bool FileExists(const std::string &path);

}  // namespace out_test
