// Writes that fail part-way, as on a full disk: each pass says so instead of reporting a
// short file as made. The pass runs in a child process whose file-size limit stops writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "common/archive.h"
#include "converter/app/conv.h"
#include "converter/output/banks.h"
#include "converter/output/font.h"
#include "converter/output/image.h"
#include "converter/output/mp3enc.h"
#include "converter/source/wbp.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

struct ChildResult {
  int pass_result = -1;
  std::vector<std::string> boxes;
};

// Runs fn in a child with writes limited to limit bytes per file; the boxes it showed come
// back through a file written after the limit is lifted again.
ChildResult RunWithFileLimit(const std::string &dir, rlim_t limit, const std::function<int()> &fn) {
  std::string box_file = dir + "boxes.txt";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    struct rlimit old, lim;
    getrlimit(RLIMIT_FSIZE, &old);
    lim = old;
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
    int r;
    std::vector<std::string> texts;
    {
      BoxCapture boxes;
      r = fn();
      texts = boxes.texts;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    FILE *f = fopen(box_file.c_str(), "w");
    for (const std::string &t : texts) fprintf(f, "%s\n", t.c_str());
    fclose(f);
    _exit(r);
  }
  ChildResult res;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) res.pass_result = WEXITSTATUS(status);
  std::vector<uint8_t> text = ReadFile(box_file);
  std::string all(text.begin(), text.end());
  size_t at = 0, nl;
  while ((nl = all.find('\n', at)) != std::string::npos) {
    res.boxes.push_back(all.substr(at, nl - at));
    at = nl + 1;
  }
  return res;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t &b : v) b = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
  return v;
}

class FullDiskTest : public ::testing::Test {
 protected:
  TempFolder dir{"fulldisk"};
  std::string install = dir + "install/", out = dir + "out/";
  void SetUp() override {
    SetUpRun(install, out);
    std::filesystem::create_directories(out);
  }
  void TearDown() override { Wbp_FreeIndexes(); }
};

TEST_F(FullDiskTest, ImagePassReportsAnEntryItCouldNotWrite) {
  ASSERT_EQ(WriteArchive(install, 0,
                         {{"noise.wbm", PackPicture(256, 256, Noise(256 * 256 * 3, 1), nullptr)}}),
            1);
  ASSERT_EQ(WriteArchive(install, 1, {{"x.txt", {1}}}), 1);
  ChildResult r = RunWithFileLimit(dir.path, 16 << 10, [&] {
    if (!Arc_BeginWrite(out.c_str())) return 9;
    int ok = Conv_ImagePass(0);
    Arc_AbortWrite();
    return ok;
  });
  EXPECT_EQ(r.pass_result, 0);
  EXPECT_EQ(r.boxes, std::vector<std::string>{"NOISE.WBM の書き込みに失敗しました."});
}

TEST_F(FullDiskTest, MusicPassRemovesAShortFile) {
  ASSERT_EQ(WriteArchive(install, 2, {{"bgm01.wpn", MakeWpn(Sine(22050 * 3, 440, 9000), 22050)}}),
            1);
  g_conv.bgm_se_rate_index = 10;  // 128 kbps: 48 KB for three seconds
  ChildResult r = RunWithFileLimit(dir.path, 16 << 10, [&] {
    if (!Mp3Enc_Load()) return 9;
    return Conv_BgmPass(0);
  });
  EXPECT_EQ(r.pass_result, 0);
  EXPECT_EQ(r.boxes, std::vector<std::string>{"BGM01.MP3 の書き込みに失敗しました."});
  EXPECT_FALSE(FileExists(out + "BGM/BGM01.MP3"));
}

TEST_F(FullDiskTest, BankLeftShortKeepsAZeroHeader) {
  std::vector<uint8_t> s = MakeWpn(Sine(22050 * 2, 440, 9000), 22050);
  ASSERT_EQ(WriteArchive(install, 4, {{"a.wpn", s}, {"b.wpn", s}}), 2);
  g_conv.bgm_se_rate_index = 10;
  ChildResult r = RunWithFileLimit(dir.path, 40 << 10, [&] {
    if (!Mp3Enc_Load()) return 9;
    return Conv_SePass(0);
  });
  EXPECT_EQ(r.pass_result, 1) << "the run goes on after a bank failure";
  EXPECT_EQ(r.boxes, std::vector<std::string>{"tovan.dsn の書き込みに失敗しました."});
  std::vector<uint8_t> bank = ReadFile(out + "tovan.dsn");
  ASSERT_GE(bank.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(bank.begin(), bank.begin() + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(FullDiskTest, FontPassLeavesNoShortFontFile) {
  ChildResult r = RunWithFileLimit(dir.path, 100 << 10, [&] { return Conv_FontPass(0); });
  EXPECT_EQ(r.pass_result, 0);
  EXPECT_FALSE(FileExists(out + "tovan.dfn"));
}

}  // namespace
