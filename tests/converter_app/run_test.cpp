// Whole runs of the converter program: desktop archives made by the packer become a
// "tovan.dat" that the player's archive reader reads back; a failing picture stops the run
// with the archive still finished; and the flags that are refused before any run.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "common/archive.h"
#include "common/formats.h"
#include "platform/dialog.h"
#include "tests/converter_app/conv_fixture.h"
#include "tools/wbpack/wbpack.h"

namespace {

using conv_fixture::Exists;
using conv_fixture::FirstFrameKbps;
using conv_fixture::Load;
using conv_fixture::Packed;
using conv_fixture::Picture;
using conv_fixture::ReadAll;
using conv_fixture::Script;
using conv_fixture::WriteArchive;

// dir must stay declared before out, which is built from it. The process id and the test's name in
// dir keep tests in separate processes apart.
struct ConverterRun : ::testing::Test {
  std::string dir = TestTmpBase() + "/tovan_convrun_" + std::to_string(getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  std::string out = dir + "out/made/here/";
  std::string stdout_text, stderr_text;

  void SetUp() override {
    // Only the game folder is made. The output folder, three levels deep, stays missing, so a run
    // has to create it or refuse.
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "game/Data'").c_str()), 0);
  }
  void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }

  // Runs the converter with the given flags (no registry, no terminal); returns its exit code.
  int Run(const std::string &flags) {
    // The flags go to the shell as they are, so callers quote their own paths. With /dev/null as
    // input, a question from the program finds no answer.
    std::string cmd = std::string("'") + TOVAN_BIN + "/converter' --registry '" + dir +
                      "no-registry' " + flags + " < /dev/null > '" + dir + "stdout' 2> '" + dir +
                      "stderr'";
    int rc = system(cmd.c_str());
    // Both texts are replaced by each run, so checks belong right after the run they are about.
    stdout_text = ReadAll(dir + "stdout");
    stderr_text = ReadAll(dir + "stderr");
    // system() gives a wait status, not an exit code; -1 marks an end that was no normal exit.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  // The output folder is passed without its closing slash, so the converter has to add it. The
  // font is left on, so a caller that does not want that pass adds --no-font.
  std::string MainOnly() {
    return "--install '" + dir + "game' --output '" + out.substr(0, out.size() - 1) +
           "' --yes --main --no-bgm --no-se --no-voice";
  }
};

TEST_F(ConverterRun, MainDataReadBackByTheArchiveReader) {
  const std::string boot = "boot script bytes \x01\x02\x03";
  // The script goes in as "boot.wbi" and is asked for as "BOOT.WBI" below. README.TXT and NODOT
  // are not carried over, and the run still ends with 0, not with the code for skipped entries.
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("boot.wbi", boot),
                                                Picture("BG01.WBM", 9, 7, false),
                                                {"README.TXT", {'h', 'i'}},
                                                {"NODOT", {1}}});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Picture("CHR.WBM", 4, 4, true)});
  ASSERT_EQ(Run(MainOnly() + " --no-font"), 0) << stderr_text;
  EXPECT_NE(stdout_text.find("正常に終了しました."), std::string::npos) << stdout_text;
  EXPECT_FALSE(Exists(out + "__tmp.dmk"));

  // The archive reader takes no handle: the folder, the open file and its entries are shared
  // state, so each test closes it with Arc_Close.
  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 4);  // two pictures, one script, the name data
  std::vector<uint8_t> script = Load("BOOT.WBI");
  EXPECT_EQ(std::string(script.begin(), script.end()), boot);
  std::vector<uint8_t> bg = Load("BG01.WBM");
  // 9 x 7 halves to 4 x 3, rounded down. At 2 bytes a pixel after a 16-byte header that is 40
  // bytes; pixels with alpha take 3 bytes. The assertion also guards the copy of the header below.
  ASSERT_EQ(bg.size(), 16u + 4 * 3 * 2);  // halved to 4 x 3, no alpha
  ImageRecord head;
  memcpy(&head, bg.data(), sizeof head);
  EXPECT_EQ(memcmp(head.magic, IMG_MAGIC, 4), 0);
  EXPECT_EQ(head.width, 4u);
  EXPECT_EQ(head.height, 3u);
  std::vector<uint8_t> chr = Load("CHR.WBM");
  EXPECT_EQ(chr.size(), 16u + 2 * 2 * 3);  // 2 x 2 with alpha
  std::vector<uint8_t> names = Load("NAMEDATA.DMK");
  // Must stop the test on a wrong size, as the lines below read from offsets 0 and 16.
  ASSERT_EQ(names.size(), 64u);
  EXPECT_STREQ((const char *)names.data(), "--");
  EXPECT_STREQ((const char *)names.data() + 16, "--");
  EXPECT_TRUE(Load("README.TXT").empty());
  Arc_Close();
}

TEST_F(ConverterRun, BrokenPictureStopsTheRunWithTheArchiveFinished) {
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Picture("GOOD.WBM", 4, 4, false),
                                                {"BAD.WBM", {0xFF, 0xFF, 0xFF, 0xFF, 0, 1}},
                                                Script("LATER.WBI", "never reached")});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("B.WBI", "x")});
  // --no-font is left out on purpose: the font pass would write tovan.dfn, so that file's absence
  // shows the run stopped before it.
  EXPECT_EQ(Run(MainOnly()), 1);
  EXPECT_NE(stderr_text.find("BAD.WBM を展開中にエラーが発生しました."), std::string::npos)
      << stderr_text;
  EXPECT_EQ(stdout_text.find("正常に終了しました."), std::string::npos);
  EXPECT_FALSE(Exists(out + "tovan.dfn"));  // no later pass ran
  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  // Only GOOD.WBM precedes the broken picture. One entry therefore means that neither LATER.WBI
  // nor the second archive was reached.
  EXPECT_EQ(Arc_EntryCount(), 1);
  EXPECT_FALSE(Load("GOOD.WBM").empty());
  Arc_Close();
}

TEST_F(ConverterRun, MissingArchiveRefusesTheRun) {
  // KOVRAX01.WBP is not written. The first archive is complete, yet no tovan.dat may appear.
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("A.WBI", "a")});
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 1);
  // The archive by its whole path, and why it could not be read.
  EXPECT_NE(stderr_text.find("ゲームデータ\n" + dir + "game/Data/KOVRAX01.WBP\nが見つからないか"),
            std::string::npos)
      << stderr_text;
  EXPECT_NE(stderr_text.find(std::string("(") + strerror(ENOENT) + ")"), std::string::npos)
      << stderr_text;
  EXPECT_FALSE(Exists(out + "tovan.dat"));
}

TEST_F(ConverterRun, MissingOutputFolderWithoutYesIsNotCreated) {
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("A.WBI", "a")});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("B.WBI", "b")});
  std::string flags = MainOnly();
  // Six characters cover " --yes" with its leading blank.
  flags.replace(flags.find(" --yes"), 6, "");
  EXPECT_EQ(Run(flags + " --no-font"), 1);
  EXPECT_NE(stderr_text.find("は存在しません."), std::string::npos) << stderr_text;
  EXPECT_NE(stderr_text.find("add --yes"), std::string::npos) << stderr_text;
  // Looks at the topmost missing folder, so a partly created path would be caught too.
  EXPECT_FALSE(Exists(dir + "out"));
}

TEST_F(ConverterRun, OutputFolderInUseByAnotherConverter) {
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("A.WBI", "a")});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("B.WBI", "b")});
  ASSERT_EQ(system(("mkdir -p '" + out + "'").c_str()), 0);
  // The converter runs as a child process, so the lock has to be seen across processes. The folder
  // must exist before it can be locked, hence the mkdir.
  DlgFolderLock held = Dlg_LockFolder(out.c_str());  // as a converter in this process would
  ASSERT_NE(held, 0);
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 1);
  Dlg_UnlockFolder(held);
  EXPECT_NE(stderr_text.find("は他のコンバータが使用中です."), std::string::npos) << stderr_text;
  EXPECT_FALSE(Exists(out + "tovan.dat"));
  // The same command succeeds once the lock is gone, which shows that the lock alone caused the
  // refusal.
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 0) << stderr_text;
}

TEST_F(ConverterRun, EachExitCodeHasItsRun) {
  // 0: everything converted; 3: the same with entries left out; 1: a run that stops; 2: flags.
  WriteArchive(dir + "game/Data/KOVRAX00.WBP", {Script("A.WBI", "a"), Script("B.WBI", "b")});
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("C.WBI", "c")});
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 0) << stderr_text;
  EXPECT_NE(stdout_text.find("正常に終了しました."), std::string::npos) << stdout_text;
  // "a.wbi" collides with A.WBI of the first archive, since names are compared without regard to
  // case. C.WBI is still converted, so exactly one entry is counted as skipped.
  WriteArchive(dir + "game/Data/KOVRAX01.WBP", {Script("a.wbi", "again"), Script("C.WBI", "c")});
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 3) << stderr_text;
  EXPECT_NE(stdout_text.find("A.WBI は同じ名前の項目が既にあるため飛ばしました."),
            std::string::npos)
      << stdout_text;
  EXPECT_NE(stdout_text.find("1 件の項目を飛ばして終了しました."), std::string::npos)
      << stdout_text;
  EXPECT_EQ(stdout_text.find("正常に終了しました."), std::string::npos) << stdout_text;
  remove((dir + "game/Data/KOVRAX01.WBP").c_str());
  EXPECT_EQ(Run(MainOnly() + " --no-font"), 1);
  EXPECT_EQ(Run("--no-such-flag"), 2);
  // --help says what each code means.
  EXPECT_EQ(Run("--help"), 0);
  for (const char *line : {"  0  everything was converted", "  1  the run did not start or stopped",
                           "  2  bad flags", "  3  finished with skipped entries"})
    EXPECT_NE(stdout_text.find(line), std::string::npos) << line << "\n" << stdout_text;
}

TEST_F(ConverterRun, FlagsRefusedBeforeAnyRun) {
  // The font case also names an install folder that does not exist and still expects 2, not 1: a
  // bad flag value is reported before any run looks at the folders.
  struct Case {
    std::string flags;
    int code;
    const char *says;
  } cases[] = {
      {"--help", 0, "usage: converter"},
      {"--bogus", 2, "unknown option --bogus"},
      {"--bgm-rate 65", 2, "not one of the bit rates"},
      {"--voice-rate", 2, "needs a value"},
      {"--font-face NoSuchFaceAnywhere --no-bgm --no-se --no-voice --install /nonexistent", 2,
       "is not offered"},
      {"--install /tmp/\xf0\x9f\x98\x80", 2, "cannot be written in Shift-JIS"},  // an emoji
      {"--output /tmp/" + std::string(300, 'o'), 2, "or is too long"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.flags), c.code) << c.flags;
    // The message may be on either stream, so both are searched together.
    EXPECT_NE((stdout_text + stderr_text).find(c.says), std::string::npos)
        << c.flags << ": " << stdout_text << stderr_text;
  }
}

// A RIFF wave of 16-bit mono linear PCM at 22050 Hz: a tone of ms milliseconds.
std::vector<uint8_t> ToneWave(int ms) {
  // 500 ms gives 11025 samples, or 22050 bytes of data after the 44-byte header. The product is an
  // int and would overflow beyond about 97 seconds.
  int samples = 22050 * ms / 1000;
  std::vector<uint8_t> w(44 + (size_t)samples * 2);
  // Writes the low byte first, as RIFF requires, whatever the byte order of the machine.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) w[at + k] = (uint8_t)(v >> (8 * k));
  };
  auto put16 = [&](size_t at, uint16_t v) {
    w[at] = (uint8_t)v;
    w[at + 1] = (uint8_t)(v >> 8);
  };
  memcpy(&w[0], "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes: 22094 - 8 = 22086 for 500 ms.
  put32(4, (uint32_t)w.size() - 8);
  memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 22050);
  // Bytes per second: 22050 samples of 2 bytes, one channel. It has to change together with the
  // rate, channel or sample-size fields around it.
  put32(28, 44100);
  put16(32, 2);
  put16(34, 16);
  memcpy(&w[36], "data", 4);
  put32(40, (uint32_t)samples * 2);
  // A sawtooth from -10000 to 9600 that repeats every 50 samples, so about 441 Hz.
  for (int i = 0; i < samples; i++)
    put16(44 + 2 * (size_t)i, (uint16_t)(int16_t)((i % 50) * 400 - 10000));
  return w;
}

TEST_F(ConverterRun, MusicAtTheChosenBitRate) {
  std::vector<uint8_t> wav = ToneWave(500);
  WbpkBuf wpn = {};
  const char *error = nullptr;
  ASSERT_EQ(Wbpk_WaveToWpn(wav.data(), wav.size(), &wpn, &error), 1) << error;
  // The packed bytes are copied into the archive's entry before Wbpk_BufFree releases them. Only
  // this archive exists; with --no-main the run does not need KOVRAX00 and KOVRAX01.
  WriteArchive(dir + "game/Data/KOVRAX02.WBP",
               {{"TRACK1.WPN", std::vector<uint8_t>(wpn.data, wpn.data + wpn.len)}});
  Wbpk_BufFree(&wpn);
  // Both runs write to the same folder, so the second also shows that an existing MP3 is replaced.
  for (int kbps : {32, 128}) {
    std::string flags = "--install '" + dir + "game' --output '" + out + "' --yes --no-main " +
                        "--no-font --bgm --no-se --no-voice --bgm-rate " + std::to_string(kbps);
    int rc = Run(flags);
    ASSERT_EQ(rc, 0) << stderr_text;
    std::string mp3 = ReadAll(out + "BGM/TRACK1.MP3");
    ASSERT_FALSE(mp3.empty());
    EXPECT_EQ(FirstFrameKbps(mp3), kbps);
  }
}

// Music whose name would leave the BGM folder (a lead byte pairing with '/') is left out and
// counted: the run finishes with the other music and exit code 3, and nothing is written
// outside the output folder.
TEST_F(ConverterRun, MusicWithAnUnsafeNameIsSkippedAndTheRunEndsWithThree) {
  std::vector<uint8_t> wav = ToneWave(200);
  WbpkBuf wpn = {};
  const char *error = nullptr;
  ASSERT_EQ(Wbpk_WaveToWpn(wav.data(), wav.size(), &wpn, &error), 1) << error;
  // A copy of its own, as both entries use the music after the packer's buffer is freed.
  std::vector<uint8_t> music(wpn.data, wpn.data + wpn.len);
  Wbpk_BufFree(&wpn);
  WriteArchive(dir + "game/Data/KOVRAX02.WBP",
               {{"..\x81/..\x81/QQ.WPN", music}, {"GOOD.WPN", music}});
  std::string flags = "--install '" + dir + "game' --output '" + out + "' --yes --no-main " +
                      "--no-font --bgm --no-se --no-voice";
  EXPECT_EQ(Run(flags), 3) << stderr_text << stdout_text;
  // GOOD.WPN comes after the refused name, so its MP3 shows that the run went on.
  EXPECT_FALSE(ReadAll(out + "BGM/GOOD.MP3").empty());
  EXPECT_NE(stdout_text.find("1 件の項目を飛ばして終了しました."), std::string::npos) << stdout_text;
  // Two steps up from out/made/here/BGM lead to out/made; the folder above that is checked as
  // well.
  EXPECT_FALSE(Exists(dir + "out/made/QQ.MP3"));
  EXPECT_FALSE(Exists(dir + "out/QQ.MP3"));
}

}  // namespace
