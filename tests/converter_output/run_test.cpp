// A whole run of the converter program over desktop archives made by the packer: every file
// of the output folder, read back as the player reads it. The second sound effect cannot be
// converted, so the effect bank stays empty while the run goes on to the voices and the font.
#include <gtest/gtest.h>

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
  ASSERT_EQ(WriteArchive(install, 4, {{"se_a.wpn", sound}, {"se_b.wpn", {1, 2, 3}}}), 2);
  Wbp_FreeIndexes();
  FILE *reg = fopen((dir + "registry").c_str(), "w");
  fclose(reg);

  std::string cmd = std::string(TOVAN_BIN) + "/converter --install '" + install + "' --output '" +
                    out + "' --yes --registry '" + dir.path + "registry' > '" + dir.path +
                    "stdout' 2> '" + dir.path + "stderr'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<uint8_t> said = ReadFile(dir + "stdout"), errors = ReadFile(dir + "stderr");
  std::string text(said.begin(), said.end()), boxes(errors.begin(), errors.end());
  EXPECT_NE(text.find("正常に終了しました."), std::string::npos) << text;
  EXPECT_NE(boxes.find("SE_B.WPN のPCM変換に失敗しました."), std::string::npos) << boxes;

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

  std::vector<uint8_t> effects = ReadFile(out + "tovan.dsn");
  ASSERT_GE(effects.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(effects.begin(), effects.begin() + 16),
            std::vector<uint8_t>(16, 0));
  SoundBank voices = {};
  ASSERT_EQ(Bank_Open(&voices, (out + "tovan.dvc").c_str(), BANK_MAGIC_VOICE), 1);
  const uint8_t *data;
  uint32_t size;
  EXPECT_EQ(Bank_Find(&voices, "V001", &data, &size), 1);
  Bank_Close(&voices);

  EXPECT_EQ(ReadFile(out + "tovan.dfn").size(), (size_t)DFN_FILE_SIZE);
  EXPECT_FALSE(FileExists(out + "__tmp.dmk"));
}

}  // namespace
