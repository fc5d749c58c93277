// Whole runs of the converter program: desktop archives made by the packer become a
// "tovan.dat" that the player's archive reader reads back; a failing picture stops the run
// with the archive still finished; and the flags that are refused before any run.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/archive.h"
#include "common/formats.h"
#include "tools/wbpack/wbpack.h"

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct Packed {
  std::string name;
  std::vector<uint8_t> bytes;
};

Packed Picture(const char *name, int w, int h, bool alpha) {
  std::vector<uint8_t> px((size_t)w * h * 3), a((size_t)w * h, 255);
  for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i * 37);
  WbpkPicture pic = {w, h, 24, px.data(), nullptr, 0, alpha ? a.data() : nullptr};
  WbpkBuf buf = {};
  EXPECT_EQ(Wbpk_PackPicture(&pic, WBPK_SMALLEST, &buf), 1);
  Packed p{name, std::vector<uint8_t>(buf.data, buf.data + buf.len)};
  Wbpk_BufFree(&buf);
  return p;
}

Packed Script(const char *name, const std::string &text) {
  WbpkBuf buf = {};
  EXPECT_EQ(Wbpk_PackScript((const uint8_t *)text.data(), (uint32_t)text.size(), WBPK_SMALLEST,
                            &buf), 1);
  Packed p{name, std::vector<uint8_t>(buf.data, buf.data + buf.len)};
  Wbpk_BufFree(&buf);
  return p;
}

void WriteArchive(const std::string &path, std::vector<Packed> entries) {
  std::vector<WbpkEntry> e(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    snprintf(e[i].name, sizeof e[i].name, "%s", entries[i].name.c_str());
    e[i].data = entries[i].bytes.data();
    e[i].len = (uint32_t)entries[i].bytes.size();
  }
  ASSERT_EQ(Wbpk_WriteArchive(path.c_str(), e.data(), (int)e.size()), 1);
}

struct ConverterRun : ::testing::Test {
  std::string dir = std::string("/tmp/tovan_convrun_") + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  std::string out = dir + "out/made/here/";
  std::string stdout_text, stderr_text;

  void SetUp() override {
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "game/Data'").c_str()), 0);
  }
  void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }

  // Runs the converter with the given flags (no registry, no terminal); returns its exit code.
  int Run(const std::string &flags) {
    std::string cmd = std::string("'") + TOVAN_BIN + "/converter' --registry '" + dir +
                      "no-registry' " + flags + " < /dev/null > '" + dir + "stdout' 2> '" +
                      dir + "stderr'";
    int rc = system(cmd.c_str());
    stdout_text = ReadAll(dir + "stdout");
    stderr_text = ReadAll(dir + "stderr");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string MainOnly() {
    return "--install '" + dir + "game' --output '" + out.substr(0, out.size() - 1) +
           "' --yes --main --no-bgm --no-se --no-voice";
  }
};

std::vector<uint8_t> Load(const char *name) {
  uint32_t len = 0;
  uint8_t *p = Arc_Load(name, &len);
  std::vector<uint8_t> v;
  if (p) v.assign(p, p + len);
  free(p);
  return v;
}

TEST_F(ConverterRun, MainDataReadBackByTheArchiveReader) {
  const std::string boot = "boot script bytes \x01\x02\x03";
  WriteArchive(dir + "game/Data/KOVRAX00.WBP",
               {Script("boot.wbi", boot), Picture("BG01.WBM", 9, 7, false),
                {"README.TXT", {'h', 'i'}}, {"NODOT", {1}}});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Picture("CHR.WBM", 4, 4, true)});
  ASSERT_EQ(Run(MainOnly() + " --no-font"), 0) << stderr_text;
  EXPECT_NE(stdout_text.find("正常に終了しました."), std::string::npos) << stdout_text;
  EXPECT_FALSE(Exists(out + "__tmp.dmk"));

  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 4);  // two pictures, one script, the name data
  std::vector<uint8_t> script = Load("BOOT.WBI");
  EXPECT_EQ(std::string(script.begin(), script.end()), boot);
  std::vector<uint8_t> bg = Load("BG01.WBM");
  ASSERT_EQ(bg.size(), 16u + 4 * 3 * 2);  // halved to 4 x 3, no alpha
  ImageRecord head;
  memcpy(&head, bg.data(), sizeof head);
  EXPECT_EQ(memcmp(head.magic, IMG_MAGIC, 4), 0);
  EXPECT_EQ(head.width, 4u);
  EXPECT_EQ(head.height, 3u);
  std::vector<uint8_t> chr = Load("CHR.WBM");
  EXPECT_EQ(chr.size(), 16u + 2 * 2 * 3);  // 2 x 2 with alpha
  std::vector<uint8_t> names = Load("NAMEDATA.DMK");
  ASSERT_EQ(names.size(), 64u);
  EXPECT_STREQ((const char *)names.data(), "--");
  EXPECT_STREQ((const char *)names.data() + 16, "--");
  EXPECT_TRUE(Load("README.TXT").empty());
  Arc_Close();
}

TEST_F(ConverterRun, BrokenPictureStopsTheRunWithTheArchiveFinished) {
  WriteArchive(dir + "game/Data/KOVRAX00.WBP",
               {Picture("GOOD.WBM", 4, 4, false), {"BAD.WBM", {0xFF, 0xFF, 0xFF, 0xFF, 0, 1}},
                Script("LATER.WBI", "never reached")});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("B.WBI", "x")});
  EXPECT_EQ(Run(MainOnly()), 1);
  EXPECT_NE(stderr_text.find("BAD.WBM を展開中にエラーが発生しました."), std::string::npos)
      << stderr_text;
  EXPECT_EQ(stdout_text.find("正常に終了しました."), std::string::npos);
  EXPECT_FALSE(Exists(out + "tovan.dfn"));  // no later pass ran
  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 1);
  EXPECT_FALSE(Load("GOOD.WBM").empty());
  Arc_Close();
}

TEST_F(ConverterRun, MissingArchiveRefusesTheRun) {
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("A.WBI", "a")});
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 1);
  EXPECT_NE(stderr_text.find("ゲームデータ\nData\\KOVRAX01.WBP\nが見つからないか"),
            std::string::npos) << stderr_text;
  EXPECT_FALSE(Exists(out + "tovan.dat"));
}

TEST_F(ConverterRun, MissingOutputFolderWithoutYesIsNotCreated) {
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("A.WBI", "a")});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("B.WBI", "b")});
  std::string flags = MainOnly();
  flags.replace(flags.find(" --yes"), 6, "");
  EXPECT_EQ(Run(flags + " --no-font"), 1);
  EXPECT_NE(stderr_text.find("は存在しません."), std::string::npos) << stderr_text;
  EXPECT_FALSE(Exists(dir + "out"));
}

TEST_F(ConverterRun, FlagsRefusedBeforeAnyRun) {
  struct Case {
    const char *flags;
    int code;
    const char *says;
  } cases[] = {
      {"--help", 0, "usage: converter"},
      {"--bogus", 2, "unknown option --bogus"},
      {"--bgm-rate 65", 2, "not one of the bit rates"},
      {"--voice-rate", 2, "needs a value"},
      {"--font-face NoSuchFaceAnywhere --no-bgm --no-se --no-voice --install /nonexistent", 2,
       "is not offered"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.flags), c.code) << c.flags;
    EXPECT_NE((stdout_text + stderr_text).find(c.says), std::string::npos)
        << c.flags << ": " << stdout_text << stderr_text;
  }
}

}  // namespace
