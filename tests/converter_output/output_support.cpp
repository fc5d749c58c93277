/*
 * Builds the input for the converter tests and observes what comes out. Packed pictures, scripts
 * and sounds are made in memory, written into numbered archives below a temporary install folder
 * and indexed at once, so that a pass can run on them. The run state g_conv is shared by all of
 * this: SetUpRun clears it, so it must be called before WriteArchive, which stores entry counts
 * there. Message boxes are diverted into a BoxCapture for as long as one exists.
 */
#include "tests/converter_output/output_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "converter/app/conv.h"
#include "converter/output/font.h"
#include "converter/output/image.h"
#include "converter/source/wbp.h"
#include "platform/plat.h"

namespace out_test {

static std::atomic<int> g_folder_serial;

TempFolder::TempFolder(const char *tag) {
  // The process id separates test programs running at the same time, and the serial separates
  // folders within one program. The trailing slash lets callers append names directly.
  path = std::string(::testing::TempDir()) + "convout_" + tag + "_" + std::to_string(getpid()) +
         "_" + std::to_string(g_folder_serial++) + "/";
  // A folder left by an earlier process with the same id would mix old files into the test, so it
  // is removed first.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure without throwing; an exception leaving a
  // destructor would end the program.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Returns the number of entries the index reader found, or -1 if the archive could not be written.
// Tests compare it with the number they passed in.
int WriteArchive(const std::string &install, int n, const std::vector<Entry> &entries) {
  std::filesystem::create_directories(install + "Data");
  std::vector<WbpkEntry> list(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    memset(&list[i], 0, sizeof list[i]);
    snprintf(list[i].name, sizeof list[i].name, "%s", entries[i].name.c_str());
    // The list only borrows the bytes, so entries must stay alive until the archive is written.
    list[i].data = const_cast<uint8_t *>(entries[i].data.data());
    list[i].len = (uint32_t)entries[i].data.size();
  }
  char path[512];
  snprintf(path, sizeof path, "%sData/KOVRAX%02d.WBP", install.c_str(), n);
  if (!Wbpk_WriteArchive(path, list.data(), (int)list.size())) return -1;
  int count = Wbp_ReadIndex(path, n);
  // The passes take their entry count from here, so a test may change it afterwards to imitate a
  // count that does not match the archive.
  g_conv.entry_count[n] = count;
  return count;
}

void SetUpRun(const std::string &install, const std::string &output) {
  memset(&g_conv, 0, sizeof g_conv);
  snprintf(g_conv.install_folder, sizeof g_conv.install_folder, "%s", install.c_str());
  snprintf(g_conv.output_folder, sizeof g_conv.output_folder, "%s", output.c_str());
  g_conv.bgm_se_rate_index = 6;
  g_conv.voice_rate_index = 1;
  snprintf(g_conv.name1, sizeof g_conv.name1, "--");
  snprintf(g_conv.name2, sizeof g_conv.name2, "--");
  g_conv.last_percent = -1;
  Img_BuildDitherTable();
  Font_PrepareTransform();
  Plat_UseVirtualClock(1);
}

std::vector<uint8_t> PackPicture(int w, int h, const std::vector<uint8_t> &bgr,
                                 const std::vector<uint8_t> *alpha) {
  WbpkPicture pic = {};
  pic.width = w;
  pic.height = h;
  pic.depth = 24;
  pic.pixels = bgr.data();
  // A null alpha pointer makes a picture without an alpha plane.
  pic.alpha = alpha ? alpha->data() : nullptr;
  WbpkBuf buf = {};
  EXPECT_EQ(Wbpk_PackPicture(&pic, WBPK_BASIC, &buf), 1);
  // The bytes are copied out before the packer's buffer is freed, so the caller owns the result.
  std::vector<uint8_t> out(buf.data, buf.data + buf.len);
  Wbpk_BufFree(&buf);
  return out;
}

std::vector<uint8_t> PackScript(const std::vector<uint8_t> &data) {
  WbpkBuf buf = {};
  EXPECT_EQ(Wbpk_PackScript(data.data(), (uint32_t)data.size(), WBPK_SMALLEST, &buf), 1);
  std::vector<uint8_t> out(buf.data, buf.data + buf.len);
  Wbpk_BufFree(&buf);
  return out;
}

// Writes the low byte first whatever the machine's own order: 0x1234 becomes 34 12.
static void Put16(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back((uint8_t)x);
  v.push_back((uint8_t)(x >> 8));
}
static void Put32(std::vector<uint8_t> &v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

std::vector<uint8_t> MakeWpn(const std::vector<int16_t> &samples, int rate) {
  std::vector<uint8_t> wav;
  uint32_t data_len = (uint32_t)samples.size() * 2;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  // The RIFF length leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
  // for the data header make 36. With 11025 samples the field holds 36 + 22050 = 22086.
  Put32(wav, 36 + data_len);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(wav, 16);
  Put16(wav, 1);  // linear PCM
  Put16(wav, 1);
  Put32(wav, (uint32_t)rate);
  Put32(wav, (uint32_t)rate * 2);
  Put16(wav, 2);
  Put16(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  Put32(wav, data_len);
  for (int16_t s : samples) Put16(wav, (uint16_t)s);
  WbpkBuf buf = {};
  const char *error = nullptr;
  EXPECT_EQ(Wbpk_WaveToWpn(wav.data(), wav.size(), &buf, &error), 1) << (error ? error : "");
  std::vector<uint8_t> out(buf.data, buf.data + buf.len);
  Wbpk_BufFree(&buf);
  return out;
}

std::vector<int16_t> Sine(int n, double hz, double peak) {
  std::vector<int16_t> s((size_t)n);
  // The sample rate is fixed at 22050 Hz, so n = 22050 lasts one second, and the pitch is right
  // only if MakeWpn is given the same rate. The peak must not exceed 32767.
  for (int i = 0; i < n; i++)
    s[(size_t)i] = (int16_t)lrint(peak * sin(2 * M_PI * hz * i / 22050.0));
  return s;
}

// Only one capture can be active, because the hook carries no pointer of its own.
static BoxCapture *g_capture;

static int CaptureBox(const char *text, const char *, int) {
  char utf8[2048];
  // Boxes arrive in Shift-JIS, while the tests compare UTF-8 literals. Text that cannot be
  // converted is kept as raw bytes, so the box is still counted.
  if (Plat_SjisToUtf8(text, utf8, sizeof utf8) < 0) snprintf(utf8, sizeof utf8, "%s", text);
  if (g_capture) g_capture->texts.push_back(utf8);
  return PLAT_IDOK;
}

BoxCapture::BoxCapture() {
  g_capture = this;
  Plat_SetMessageHook(CaptureBox);
}

BoxCapture::~BoxCapture() {
  // The hook is removed before the pointer is cleared, so no further box is sent to a capture that
  // is going away.
  Plat_SetMessageHook(nullptr);
  g_capture = nullptr;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  // A missing file gives the same empty vector as an empty one.
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

}  // namespace out_test
