// A whole run of the converter program over desktop archives made by the packer: every file
// of the output folder, read back as the player reads it; then a run whose second sound effect
// cannot be converted stops with a failed result and leaves the banks of the first run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/archive.h"
#include "common/formats.h"
#include "converter/app/conv.h"
#include "converter/source/wbp.h"
#include "player/audio/bank.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

TEST(WholeRun, EveryOutputFileOfOneRun) {
  TempFolder dir("run");
  std::string install = dir + "install/", out = dir + "out/";
  std::vector<uint8_t> sound = MakeWpn(Sine(4000, 500, 8000), 22050);
  std::vector<uint8_t> grey(64 * 48 * 3, 128);
  ASSERT_EQ(WriteArchive(install, 0,
                         {{"boot.wbi", PackScript({1, 2, 3, 4})},
                          {"bg01.wbm", PackPicture(64, 48, grey, nullptr)}}),
            2);
  ASSERT_EQ(WriteArchive(install, 1, {{"readme.txt", {1}}}), 1);
  ASSERT_EQ(WriteArchive(install, 2, {{"bgm01.wpn", sound}}), 1);
  ASSERT_EQ(WriteArchive(install, 3, {{"v001.wpn", sound}}), 1);
  ASSERT_EQ(WriteArchive(install, 4, {{"se_a.wpn", sound}, {"se_c.wpn", sound}}), 2);
  Wbp_FreeIndexes();
  FILE *reg = fopen((dir + "registry").c_str(), "w");
  fclose(reg);

  std::string cmd = std::string(TOVAN_BIN) + "/converter --install '" + install + "' --output '" +
                    out + "' --yes --registry '" + dir.path + "registry' > '" + dir.path +
                    "stdout' 2> '" + dir.path + "stderr'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<uint8_t> said = ReadFile(dir + "stdout");
  std::string text(said.begin(), said.end());
  EXPECT_NE(text.find("正常に終了しました."), std::string::npos) << text;
  EXPECT_EQ(text.find("install folder: " + install.substr(0, install.size() - 1)), 0u)
      << "the folders come first: " << text;
  EXPECT_NE(text.find("output folder: " + out), std::string::npos) << text;

  Arc_ReadDirectory(out.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 3);
  uint32_t len = 0;
  uint8_t *bg = Arc_Load("BG01.WBM", &len);
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(len, 16u + 32 * 24 * 2);
  EXPECT_EQ(((ImageRecord *)bg)->width, 32u);
  free(bg);
  uint8_t *names = Arc_Load(NAMEDATA_ENTRY_NAME, &len);
  EXPECT_EQ(len, (uint32_t)NAMEDATA_SIZE);
  free(names);
  Arc_Close();

  std::vector<uint8_t> music = ReadFile(out + "BGM/BGM01.MP3");
  ASSERT_GE(music.size(), 2u);
  EXPECT_EQ(music[0], 0xFF);

  SoundBank effects = {}, voices = {};
  const uint8_t *data;
  uint32_t size;
  ASSERT_EQ(Bank_Open(&effects, (out + "tovan.dsn").c_str(), BANK_MAGIC_SE), 1);
  EXPECT_EQ(Bank_Find(&effects, "SE_C", &data, &size), 1);
  Bank_Close(&effects);
  ASSERT_EQ(Bank_Open(&voices, (out + "tovan.dvc").c_str(), BANK_MAGIC_VOICE), 1);
  EXPECT_EQ(Bank_Find(&voices, "V001", &data, &size), 1);
  Bank_Close(&voices);

  EXPECT_EQ(ReadFile(out + "tovan.dfn").size(), (size_t)DFN_FILE_SIZE);
  EXPECT_FALSE(FileExists(out + "__tmp.dmk"));
  int files = 0;  // tovan.dat, tovan.dsn, tovan.dvc, tovan.dfn and BGM: no temporary files
  for (auto &e : std::filesystem::directory_iterator(out)) files += e.exists();
  EXPECT_EQ(files, 5);

  // Again, with the second effect damaged: the run stops there (exit 1, no success line), the
  // effect bank of the first run is kept and no later pass replaces its file.
  std::vector<uint8_t> bank = ReadFile(out + "tovan.dsn"), font = ReadFile(out + "tovan.dfn");
  std::vector<uint8_t> voice_bank = ReadFile(out + "tovan.dvc");
  ASSERT_EQ(WriteArchive(install, 4, {{"se_a.wpn", sound}, {"se_b.wpn", {1, 2, 3}}}), 2);
  Wbp_FreeIndexes();
  int rc = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  said = ReadFile(dir + "stdout");
  std::vector<uint8_t> errors = ReadFile(dir + "stderr");
  text.assign(said.begin(), said.end());
  std::string boxes(errors.begin(), errors.end());
  EXPECT_EQ(text.find("正常に終了しました."), std::string::npos) << text;
  EXPECT_NE(boxes.find("SE_B.WPN のPCM変換に失敗しました."), std::string::npos) << boxes;
  EXPECT_EQ(ReadFile(out + "tovan.dsn"), bank);
  EXPECT_EQ(ReadFile(out + "tovan.dvc"), voice_bank);
  EXPECT_EQ(ReadFile(out + "tovan.dfn"), font);
}

}  // namespace
