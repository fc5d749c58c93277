// Writes that fail part-way, as on a full disk: each pass says so instead of reporting a
// short file as made, and the file of the previous run stays as it was. The pass (or the whole
// converter program) runs in a child process whose file-size limit stops writes. Links planted
// in the output folder are never written through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

TEST_F(FullDiskTest, BankLeftShortStopsTheRunAndKeepsThePreviousBank) {
  std::vector<uint8_t> s = MakeWpn(Sine(22050 * 2, 440, 9000), 22050);
  ASSERT_EQ(WriteArchive(install, 4, {{"a.wpn", s}, {"b.wpn", s}}), 2);
  std::vector<uint8_t> previous(5000, 0x5A);
  FILE *f = fopen((out + "tovan.dsn").c_str(), "wb");
  fwrite(previous.data(), 1, previous.size(), f);
  fclose(f);
  g_conv.bgm_se_rate_index = 10;
  ChildResult r = RunWithFileLimit(dir.path, 40 << 10, [&] {
    if (!Mp3Enc_Load()) return 9;
    return Conv_SePass(0);
  });
  EXPECT_EQ(r.pass_result, 0) << "a bank that could not be written stops the run";
  EXPECT_EQ(r.boxes, std::vector<std::string>{"tovan.dsn の書き込みに失敗しました."});
  EXPECT_EQ(ReadFile(out + "tovan.dsn"), previous);
}

TEST_F(FullDiskTest, FontPassLeavesNoShortFontFile) {
  ChildResult r = RunWithFileLimit(dir.path, 100 << 10, [&] { return Conv_FontPass(0); });
  EXPECT_EQ(r.pass_result, 0);
  EXPECT_FALSE(FileExists(out + "tovan.dfn"));
}

// ---- The converter program --------------------------------------------------------------

// Runs the converter program with flags; limit > 0 caps every file it writes at that many
// bytes (SIGXFSZ ignored, so a write past it fails as on a full disk). The exit code, or -1.
int RunConverter(const std::string &dir, const std::string &flags, rlim_t limit) {
  std::string cmd = std::string("'") + TOVAN_BIN + "/converter' --registry '" + dir +
                    "no-registry' --yes " + flags + " < /dev/null > '" + dir + "stdout' 2> '" +
                    dir + "stderr'";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // stays ignored in the program the shell starts
    if (limit > 0) {
      struct rlimit lim;
      getrlimit(RLIMIT_FSIZE, &lim);
      lim.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }

// A game whose every output is larger than 16 KiB: a noise picture, three seconds of music,
// two-second effect and voice at 128 kbps, and the 650 KB font.
class ProgramRun : public ::testing::Test {
 protected:
  TempFolder dir{"fullrun"};
  std::string install = dir + "install/", out = dir + "out/";
  const std::vector<std::string> files = {"tovan.dat", "tovan.dfn", "BGM/BGM01.MP3", "tovan.dsn",
                                          "tovan.dvc"};
  void SetUp() override {
    SetUpRun(install, out);
    std::vector<uint8_t> tone = MakeWpn(Sine(22050 * 2, 440, 9000), 22050);
    ASSERT_EQ(
        WriteArchive(install, 0,
                     {{"noise.wbm", PackPicture(256, 256, Noise(256 * 256 * 3, 1), nullptr)}}),
        1);
    ASSERT_EQ(WriteArchive(install, 1, {{"x.txt", {1}}}), 1);
    ASSERT_EQ(WriteArchive(install, 2, {{"bgm01.wpn", MakeWpn(Sine(22050 * 3, 330, 9000), 22050)}}),
              1);
    ASSERT_EQ(WriteArchive(install, 3, {{"v001.wpn", tone}}), 1);
    ASSERT_EQ(WriteArchive(install, 4, {{"se01.wpn", tone}}), 1);
    Wbp_FreeIndexes();
  }
  // The folders, the flags given, and 128 kbps for the sounds that are made.
  std::string Flags(const std::string &more) {
    auto off = [&](const char *flag) { return more.find(flag) != std::string::npos; };
    std::string rates;
    if (!off("--no-bgm") || !off("--no-se")) rates += " --bgm-rate 128";
    if (!off("--no-voice")) rates += " --voice-rate 128";
    return "--install '" + install + "' --output '" + out + "' " + more + rates;
  }
  std::vector<std::vector<uint8_t>> Outputs() {
    std::vector<std::vector<uint8_t>> v;
    for (const std::string &f : files) v.push_back(ReadFile(out + f));
    return v;
  }
  int Leftovers() {  // files in the output folders besides the outputs themselves
    int n = 0;
    for (const char *sub : {"", "BGM/"})
      for (auto &e : std::filesystem::directory_iterator(out + sub))
        n += e.is_regular_file() || e.is_symlink();
    return n - (int)files.size();
  }
};

TEST_F(ProgramRun, ARunOutOfRoomKeepsEveryPreviousOutputAndFails) {
  ASSERT_EQ(RunConverter(dir.path, Flags(""), 0), 0) << Text(ReadFile(dir + "stderr"));
  std::vector<std::vector<uint8_t>> before = Outputs();
  for (size_t i = 0; i < files.size(); i++) ASSERT_GT(before[i].size(), 16u << 10) << files[i];
  // Each output in turn is the first one written, into a disk with 16 KiB left per file.
  struct Case {
    const char *flags;
    const char *says;  // on stderr (a box) or stdout (the font pass's status line)
  } cases[] = {
      {"", "NOISE.WBM の書き込みに失敗しました."},
      {"--no-main", "BGM01.MP3 の書き込みに失敗しました."},
      {"--no-main --no-bgm", "tovan.dsn の書き込みに失敗しました."},
      {"--no-main --no-bgm --no-se", "tovan.dvc の書き込みに失敗しました."},
      {"--no-main --no-bgm --no-se --no-voice", "フォントデータの作成に失敗しました."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RunConverter(dir.path, Flags(c.flags), 16 << 10), 1) << c.flags;
    std::string said = Text(ReadFile(dir + "stdout")) + Text(ReadFile(dir + "stderr"));
    EXPECT_NE(said.find(c.says), std::string::npos) << c.flags << ": " << said;
    EXPECT_EQ(said.find("正常に終了しました."), std::string::npos) << c.flags;
    std::vector<std::vector<uint8_t>> now = Outputs();
    for (size_t i = 0; i < files.size(); i++)
      EXPECT_TRUE(now[i] == before[i]) << c.flags << ": " << files[i] << " changed";
    EXPECT_EQ(Leftovers(), 0) << c.flags << ": a temporary file was left";
    EXPECT_FALSE(FileExists(out + "__tmp.dmk"));
  }
}

TEST_F(ProgramRun, LinksPlantedInTheOutputFolderAreNeverFollowed) {
  std::filesystem::create_directories(out + "BGM");
  std::string outside = dir + "outside/";
  std::filesystem::create_directories(outside);
  // Every name a run writes (the outputs and the archive's scratch file) is a link to a file
  // outside the folder.
  std::vector<std::string> names = files;
  names.push_back("__tmp.dmk");
  for (size_t i = 0; i < names.size(); i++) {
    std::string victim = outside + std::to_string(i);
    FILE *f = fopen(victim.c_str(), "wb");
    fputs("keep me", f);
    fclose(f);
    ASSERT_EQ(symlink(victim.c_str(), (out + names[i]).c_str()), 0) << names[i];
  }
  ASSERT_EQ(RunConverter(dir.path, Flags(""), 0), 0) << Text(ReadFile(dir + "stderr"));
  for (size_t i = 0; i < names.size(); i++)
    EXPECT_EQ(Text(ReadFile(outside + std::to_string(i))), "keep me") << names[i];
  for (const std::string &f : files) {
    EXPECT_FALSE(std::filesystem::is_symlink(out + f)) << f << " is still the planted link";
    EXPECT_GT(ReadFile(out + f).size(), 16u << 10) << f;
  }
  EXPECT_FALSE(FileExists(out + "__tmp.dmk"));
  EXPECT_EQ(Leftovers(), 0);
  // A link planted as the music folder would take the music elsewhere: refused.
  std::filesystem::remove_all(out + "BGM");
  ASSERT_EQ(symlink(outside.c_str(), (out + "BGM").c_str()), 0);
  EXPECT_EQ(RunConverter(dir.path, Flags("--no-main --no-se --no-voice --no-font"), 0), 1);
  EXPECT_NE(Text(ReadFile(dir + "stderr")).find("ファイル " + out + "BGM/BGM01.MP3 の作成に失敗しました."),
            std::string::npos)
      << Text(ReadFile(dir + "stderr"));
  EXPECT_FALSE(FileExists(outside + "BGM01.MP3"));
}

}  // namespace
