// Finding GOGO.DLL through the registry. This program lives in a folder of its own without
// the library beside it, so only the two registry keys can lead to one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "converter/app/conv.h"
#include "converter/output/banks.h"
#include "converter/output/mp3enc.h"
#include "converter/source/wbp.h"
#include "platform/registry.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

// Each test writes a small registry text, points the registry layer at it, and checks by the
// result of Mp3Enc_Load whether an encoder library was found. Zero means none. SetRegistry has to
// come before Mp3Enc_Load, since the load depends on the keys in that file. The last test goes on
// to run the music and effect passes with the library it loaded.
class BindingTest : public ::testing::Test {
 protected:
  TempFolder dir{"binding"};
  // The file is truncated on each call, so a test may call this repeatedly and only the latest
  // keys count. It is closed before its path is handed over, so the text is complete on disk.
  void SetRegistry(const std::string &text) {
    std::string path = dir + "registry";
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    Reg_SetFile(path.c_str());
  }
  // The loaded library and the registry path outlive a single test, so both are reset here. The
  // temporary folder is a member and is removed only after this has run.
  void TearDown() override {
    Mp3Enc_Unload();
    Reg_SetFile(nullptr);
  }
};

const char kUserKey[] = "[HKEY_CURRENT_USER\\Software\\MarineCat\\GOGO_DLL]\n";
const char kMachineKey[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WinGOGO]\n";

TEST_F(BindingTest, WithoutAnyKeyThereIsNoEncoder) {
  SetRegistry("");
  EXPECT_EQ(Mp3Enc_Load(), 0u);
  EXPECT_STREQ(Mp3Enc_VersionText(), "");
}

TEST_F(BindingTest, TheEncodersOwnKeyNamesTheLibrary) {
  SetRegistry(std::string(kUserKey) + "INSTPATH=" TOVAN_BIN "/GOGO.DLL\n");
  EXPECT_NE(Mp3Enc_Load(), 0u);
  EXPECT_NE(std::string(Mp3Enc_VersionText()), "");
}

TEST_F(BindingTest, TheUninstallerFolderHoldsTheLibrary) {
  // A quoted uninstaller path in the library's folder, with the desktop's separators.
  std::string folder = TOVAN_BIN;
  for (char &c : folder)
    if (c == '/') c = '\\';
  // The first key names a file that does not exist, so the load succeeds only by going on to the
  // second key.
  SetRegistry(std::string(kUserKey) + "INSTPATH=" + dir.path + "missing/GOGO.DLL\n" + kMachineKey +
              "UninstallString=\"" + folder + "\\uninst.exe\"\n");
  EXPECT_NE(Mp3Enc_Load(), 0u);
}

TEST_F(BindingTest, AnUninstallerValueWithoutFolderLeadsNowhere) {
  SetRegistry(std::string(kMachineKey) + "UninstallString=\"uninst.exe\"\n");
  EXPECT_EQ(Mp3Enc_Load(), 0u);
}

TEST_F(BindingTest, IncompleteOrVersionlessLibrariesAreNotUsed) {
  for (const char *lib : {"stub_gogo_no_track.so", "stub_gogo_version0.so"}) {
    SetRegistry(std::string(kUserKey) + "INSTPATH=" + STUB_DIR + "/" + lib + "\n");
    EXPECT_EQ(Mp3Enc_Load(), 0u) << lib;
    EXPECT_STREQ(Mp3Enc_VersionText(), "") << lib;
    FILE *f = fopen((dir + "x.mp3").c_str(), "wb");
    uint8_t pcm[2] = {};
    // After a refused load an encode call must still be harmless and return 0; the two bytes are
    // one 16-bit sample.
    EXPECT_EQ(Mp3Enc_Encode(pcm, 2, f, 64), 0) << lib;
    fclose(f);
  }
  // The same stub with every entry point and a version is taken.
  SetRegistry(std::string(kUserKey) + "INSTPATH=" + STUB_DIR + "/stub_gogo_full.so\n");
  // The exact number is compared, not just non-zero, to show that this stub answered and no other
  // library.
  EXPECT_EQ(Mp3Enc_Load(), 7u);
}

TEST_F(BindingTest, ASoundTheEncoderRefusesIsLeftOut) {
  std::string install = dir + "install/", out = dir + "out/";
  SetUpRun(install, out);
  std::filesystem::create_directories(out);
  SetRegistry(std::string(kUserKey) + "INSTPATH=" + STUB_DIR + "/stub_gogo_refuses.so\n");
  ASSERT_EQ(Mp3Enc_Load(), 7u);
  std::vector<uint8_t> s = MakeWpn(Sine(1000, 440, 9000), 22050);
  // The same sound goes into archive 2, which the music pass reads, and archive 4, which the
  // effect pass reads, so each pass meets one refusal.
  ASSERT_EQ(WriteArchive(install, 2, {{"a.wpn", s}}), 1);
  ASSERT_EQ(WriteArchive(install, 4, {{"b.wpn", s}}), 1);
  BoxCapture boxes;
  // The counter is in the shared g_conv, so it starts from zero here to make the total of 2 below
  // exact.
  g_conv.skipped = 0;
  EXPECT_EQ(Conv_BgmPass(0), 1) << "the music pass goes on";
  EXPECT_FALSE(FileExists(out + "BGM/A.MP3")) << "no empty file is left";
  EXPECT_EQ(Conv_SePass(0), 1);
  EXPECT_TRUE(boxes.texts.empty()) << "noted on the status line";
  EXPECT_EQ(g_conv.skipped, 2) << "both sounds are counted as left out";
  std::vector<uint8_t> bank = ReadFile(out + "tovan.dsn");
  ASSERT_EQ(bank.size(), 16u + 40) << "header and the one zero slot, no block";
  EXPECT_EQ(bank[4], 0) << "count 0: an empty bank to the player";
  // TearDown does not release the archive indexes, so this test does it itself before its folder
  // goes away.
  Wbp_FreeIndexes();
}

}  // namespace
