// Save data: defaults, name data, slots and their labels, reading a short file, and a write that
// fails halfway leaving the old save whole.
#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/test_env.h"
#include "common/archive.h"
#include "common/formats.h"
#include "platform/plat.h"
#include "player/script/gamestate.h"
#include "player/script/script.h"
#include "player/script/texts.h"
#include "player/system/notice.h"
#include "player/system/save.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

struct SaveData : ::testing::Test {
  std::string dir;
  void SetUp() override {
    std::string made = TestMkdtemp("tovan-save-");
    ASSERT_FALSE(made.empty());
    dir = made + "/";
    Save_SetFolder(made.c_str());  // without the trailing separator: one is added
    Arc_Close();
    Arc_ReadDirectory(dir.c_str(), "none.dat");  // an empty archive: no name data
    Save_Boot();
  }
  void TearDown() override {
    Plat_SetLocalTimeOverride(nullptr);
    Save_SetWriteFault(-1);
    Arc_Close();
    system(("rm -rf " + dir).c_str());
  }
  std::string SavePath() const { return dir + "tovan.sav"; }
  // Names in the save folder, sorted (without . and ..).
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  void OpenNameData(const std::vector<uint8_t> &bytes) {
    Arc_Close();
    ASSERT_TRUE(Arc_BeginWrite(dir.c_str()));
    ASSERT_TRUE(Arc_AddEntry(NAMEDATA_ENTRY_NAME, bytes.data(), (int32_t)bytes.size(), 1));
    ASSERT_TRUE(Arc_FinishWrite((dir + "tovan.dat").c_str()));
    Arc_ReadDirectory(dir.c_str(), "tovan.dat");
    ASSERT_TRUE(ArcFile_Open());
  }
  static void SetTime(int month, int day, int hour, int minute) {
    PlatLocalTime t = {2024, month, day, hour, minute, 30, 6};
    Plat_SetLocalTimeOverride(&t);
  }
};

TEST_F(SaveData, FreshInstallation) {
  EXPECT_STREQ(Save_Path(), (dir + "tovan.sav").c_str());
  EXPECT_EQ(Save_BgmLevel(), 7);
  EXPECT_EQ(Save_SeLevel(), 7);
  EXPECT_EQ(Save_VoiceLevel(), 10);
  EXPECT_EQ(Save_TextSpeed(), SAVE_SPEED_NORMAL);
  EXPECT_EQ(Save_SkipMode(), SAVE_SKIP_ALWAYS);
  EXPECT_EQ(Save_DisplayFlags(), SAVE_DISP_EXTERNAL_FONT | SAVE_DISP_TEXT_SHADOW);
  EXPECT_EQ(Save_EffectsOff(), 0);
  for (int s = 0; s < SAVE_SLOT_COUNT; s++) EXPECT_EQ(Save_SlotLabel(s), nullptr) << s;
  // The fresh record holds the default names and starts at command 0.
  EXPECT_STREQ(g_game.names[0], g_txt_default_name0);
  EXPECT_STREQ(g_game.names[1], g_txt_default_name1);
  EXPECT_STREQ(g_game.names[2], "");
  EXPECT_EQ(g_game.pc, 0);
}

TEST_F(SaveData, NameDataOfExactly64BytesOnly) {
  std::vector<uint8_t> good(64, 0);
  memcpy(&good[0], "--", 2);
  memcpy(&good[16], "Aya", 3);
  memset(&good[48], 'x', 16);  // fills its whole field: cut to 15 bytes
  struct Case {
    size_t size;
    const char *name0, *name1, *name3;
  } cases[] = {
      {64, "--", "Aya", "xxxxxxxxxxxxxxx"},
      {63, g_txt_default_name0, g_txt_default_name1, ""},
      {65, g_txt_default_name0, g_txt_default_name1, ""},
  };
  for (auto &c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes.resize(c.size, 'y');
    OpenNameData(bytes);
    Save_Boot();
    EXPECT_STREQ(g_game.names[0], c.name0) << c.size;
    EXPECT_STREQ(g_game.names[1], c.name1) << c.size;
    EXPECT_STREQ(g_game.names[3], c.name3) << c.size;
    EXPECT_EQ(memcmp(g_game.names, Save_Names(), 64), 0) << c.size;
  }
}

TEST_F(SaveData, SlotStampAndLabel) {
  SetTime(2, 3, 9, 5);
  strcpy(g_checkpoint.save_label, "Chapter 1");
  g_checkpoint.vars[7] = 42;
  g_game.vars[7] = 99;  // the live record is not what a save takes
  Save_ToSlot(4);
  EXPECT_STREQ(Save_SlotLabel(4), "02/03 09:05 Chapter 1");
  EXPECT_EQ(g_save.slots[4].stamp.month0, 1);
  EXPECT_EQ(g_save.slots[4].stamp.used, 1);
  EXPECT_EQ(g_save.slots[4].vars[7], 42);
  EXPECT_EQ(g_checkpoint.stamp.day, 3);
  EXPECT_EQ(Save_SlotLabel(3), nullptr);
  // Saving again into the same slot keeps only the second save.
  SetTime(12, 31, 23, 59);
  strcpy(g_checkpoint.save_label, "Two");
  Save_ToSlot(4);
  EXPECT_STREQ(Save_SlotLabel(4), "12/31 23:59 Two");
  // Slots outside 0..14 are ignored.
  Save_ToSlot(15);
  Save_ToSlot(-1);
  EXPECT_EQ(Save_SlotLabel(15), nullptr);
  EXPECT_EQ(Save_SlotLabel(-1), nullptr);
}

TEST_F(SaveData, LongLabelsAreCutAt32Bytes) {
  SetTime(1, 1, 0, 0);
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  struct Case {
    std::string label;  // written from the label field on, running on into the record
    std::string shown;
  } cases[] = {
      {forty, "01/01 00:00 " + forty.substr(0, 32) + "..."},
      {forty.substr(0, 31), "01/01 00:00 " + forty.substr(0, 31)},
      {forty.substr(0, 32), "01/01 00:00 " + forty.substr(0, 32)},
      {forty.substr(0, 33), "01/01 00:00 " + forty.substr(0, 32) + "..."},
      // A double-byte character across the cut is left out whole.
      {forty.substr(0, 31) + "\x82\xa0" + "zz", "01/01 00:00 " + forty.substr(0, 31) + "..."},
      {"", "01/01 00:00 "},
  };
  for (auto &c : cases) {
    memset(&g_checkpoint, 0, sizeof g_checkpoint);
    memcpy((char *)&g_checkpoint + offsetof(GameState, save_label), c.label.data(), c.label.size());
    Save_ToSlot(0);
    ASSERT_NE(Save_SlotLabel(0), nullptr);
    EXPECT_EQ(std::string(Save_SlotLabel(0)), c.shown) << c.label;
  }
}

TEST_F(SaveData, FromSlotReplacesCheckpointAndLiveRecord) {
  SetTime(5, 6, 7, 8);
  g_checkpoint.vars[1] = 11;
  g_checkpoint.pc = 33;
  Save_ToSlot(2);
  Game_Reset();
  Save_FromSlot(2);
  EXPECT_EQ(g_game.vars[1], 11);
  EXPECT_EQ(g_game.pc, 33);
  EXPECT_EQ(g_game.stamp.used, 1);  // the live record holds the slot's stamp after a load
  EXPECT_EQ(memcmp(&g_game, &g_checkpoint, sizeof g_game), 0);
}

TEST_F(SaveData, WriteAndReadBackEverything) {
  Save_SetBgmLevel(3);
  Save_SetVoiceLevel(99);  // clamped
  Flag_Set(100, 1);
  Read_Set(2000000);
  SetTime(3, 4, 5, 6);
  Save_ToSlot(14);
  std::vector<uint8_t> file = ReadAll(SavePath());
  ASSERT_EQ(file.size(), (size_t)SAVE_FILE_SIZE);
  EXPECT_EQ(memcmp(file.data(), &g_save, SAVE_FILE_SIZE), 0);
  Save_Boot();  // a new run of the player
  EXPECT_EQ(Save_BgmLevel(), 3);
  EXPECT_EQ(Save_VoiceLevel(), 15);
  EXPECT_EQ(Flag_Get(100), 1);
  EXPECT_EQ(Read_Get(2000000), 1);
  EXPECT_STREQ(Save_SlotLabel(14), "03/04 05:06 ");
  // Changing a setting without a write loses it at the next start.
  Save_SetBgmLevel(12);
  Save_Boot();
  EXPECT_EQ(Save_BgmLevel(), 3);
}

TEST_F(SaveData, ShortFileReplacesOnlyTheBytesItHolds) {
  std::vector<uint8_t> part(1000, 0xFF);
  FILE *f = fopen(SavePath().c_str(), "wb");
  fwrite(part.data(), 1, part.size(), f);
  fclose(f);
  Save_Boot();
  EXPECT_EQ(Read_Get(0), 1);
  EXPECT_EQ(Read_Get(7999), 1);
  EXPECT_EQ(Read_Get(8000), 0);
  EXPECT_EQ(Save_BgmLevel(), 7);
  EXPECT_EQ(Save_VoiceLevel(), 10);
}

TEST_F(SaveData, DamagedSettingsReadInRange) {
  g_save.bgm_level = 1000;
  g_save.se_level = -4;
  g_save.skip_mode = 9;
  g_save.text_speed = -1;
  EXPECT_EQ(Save_BgmLevel(), 15);
  EXPECT_EQ(Save_SeLevel(), 0);
  EXPECT_EQ(Save_SkipMode(), SAVE_SKIP_ALWAYS);
  EXPECT_EQ(Save_TextSpeed(), SAVE_SPEED_NORMAL);
  // A damaged stamp still gives a label of the same shape.
  g_save.slots[0].stamp.used = 1;
  g_save.slots[0].stamp.month0 = -7;
  g_save.slots[0].stamp.day = 1234;
  EXPECT_STREQ(Save_SlotLabel(0), "00/34 00:00 ");
  // The largest stored month must not overflow on its way to the month shown.
  g_save.slots[0].stamp.month0 = INT32_MAX;
  EXPECT_STREQ(Save_SlotLabel(0), "48/34 00:00 ");
}

// A write that fails halfway (a full disk) leaves the old file whole, its backup beside it and
// no temporary behind.
TEST_F(SaveData, FailedWriteKeepsTheOldSave) {
  Save_SetBgmLevel(4);
  ASSERT_EQ(Save_Write(), 1);
  std::vector<uint8_t> before = ReadAll(SavePath());
  ASSERT_EQ(before.size(), (size_t)SAVE_FILE_SIZE);
  for (long fail_at : {0L, 1000L, 300000L, (long)SAVE_FILE_SIZE - 1}) {
    Save_SetBgmLevel(9);
    Save_SetWriteFault(fail_at);
    EXPECT_EQ(Save_Write(), 0) << fail_at;
    EXPECT_EQ(ReadAll(SavePath()), before) << fail_at;
    EXPECT_EQ(ReadAll(dir + "tovan.sav.bak"), before) << fail_at;
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"tovan.sav", "tovan.sav.bak"})) << fail_at;
  }
  // The fault was for one write only; the next one goes through.
  ASSERT_EQ(Save_Write(), 1);
  Save_Boot();
  EXPECT_EQ(Save_BgmLevel(), 9);
}

// Links planted in the save folder, under the old temporary name or at the save file itself,
// never carry the write to a file outside: the new save is a file of its own.
TEST_F(SaveData, PlantedLinksAreNotFollowed) {
  std::string outside_dir = TestMkdtemp("tovan-outside-");
  ASSERT_FALSE(outside_dir.empty());
  const std::string outside = std::string(outside_dir) + "/victim";
  const std::string victim_text = "outside file, not to be touched";
  std::ofstream(outside, std::ios::binary) << victim_text;
  for (const char *link_name : {"tovan.sav.tmp", "tovan.sav"}) {
    SCOPED_TRACE(link_name);
    unlink((dir + "tovan.sav").c_str());
    unlink((dir + "tovan.sav.tmp").c_str());
    ASSERT_EQ(symlink(outside.c_str(), (dir + link_name).c_str()), 0);
    Save_SetBgmLevel(3);
    ASSERT_EQ(Save_Write(), 1);
    std::vector<uint8_t> kept = ReadAll(outside);
    EXPECT_TRUE(std::string(kept.begin(), kept.end()) == victim_text) << kept.size() << " bytes";
    struct stat st;
    ASSERT_EQ(lstat(SavePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, SAVE_FILE_SIZE);
    Save_SetBgmLevel(8);
    Save_Read();
    EXPECT_EQ(Save_BgmLevel(), 3);
  }
  EXPECT_EQ(system((std::string("rm -rf ") + outside_dir).c_str()), 0);
}

// With no folder to write into, writing fails silently and the block stays in memory.
TEST_F(SaveData, WriteIntoAMissingFolderIsSilent) {
  Save_SetFolder((dir + "gone").c_str());
  Save_SetBgmLevel(2);
  EXPECT_EQ(Save_Write(), 0);
  EXPECT_EQ(Save_BgmLevel(), 2);
}


// A slot save that cannot be written says so (a notice and a line naming the file and the
// reason) and leaves the slot as the file holds it; a later save that works keeps the old
// file as the backup.
TEST_F(SaveData, FailedSlotSaveIsSaidAndTakenBack) {
  SetTime(5, 6, 7, 8);
  ASSERT_EQ(Save_ToSlot(2), 1);
  std::vector<uint8_t> on_disk = ReadAll(SavePath());
  std::string label = Save_SlotLabel(2);
  Notice_Reset();
  SetTime(9, 10, 11, 12);
  Save_SetWriteFault(1000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Save_ToSlot(2), 0);
  Save_SetWriteFault(0);
  EXPECT_EQ(Save_ToSlot(3), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("player: cannot write " + SavePath() + ": No space left on device"), std::string::npos) << err;
  EXPECT_STREQ(Save_SlotLabel(2), label.c_str()) << "the list shows what the file holds";
  EXPECT_FALSE(Save_SlotUsed(3));
  EXPECT_STREQ(Notice_Text(), "\x83\x5a\x81\x5b\x83\x75\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd");
  EXPECT_EQ(ReadAll(SavePath()), on_disk);
  ASSERT_EQ(Save_ToSlot(4), 1);
  EXPECT_EQ(ReadAll(dir + "tovan.sav.bak"), on_disk);
}

// Something that is no file at tovan.sav (a folder, a FIFO) is never written over, and the
// read does not wait on a FIFO.
TEST_F(SaveData, NoFileAtTheNameIsLeftAlone) {
  for (int fifo : {0, 1}) {
    SCOPED_TRACE(fifo);
    system(("rm -rf " + SavePath()).c_str());
    ASSERT_EQ(fifo ? mkfifo(SavePath().c_str(), 0666) : mkdir(SavePath().c_str(), 0777), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Save_Read(), 0) << "no backup to stand in";
    EXPECT_EQ(Save_Write(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be read as a save file; it is left alone"), std::string::npos) << err;
    struct stat st;
    ASSERT_EQ(lstat(SavePath().c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
  }
}

// Temporaries of our names, regular, ours and older than the start, go; anything else stays.
TEST_F(SaveData, StaleTemporariesAreRemovedAtStart) {
  // Written a minute before the start.
  auto make = [&](const std::string &name) {
    std::ofstream(dir + name) << "x";
    struct timespec t[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
    utimensat(AT_FDCWD, (dir + name).c_str(), t, 0);
  };
  const char *stale[] = {"tovan.sav.Ab12Cd", "tovan.qsv.XXXXXX", "tovan.asv.q1w2e3",
                         "tovan.sav.bak.zzzzzz", "tovan-slot07.png.AAAAAA"};
  const char *kept[] = {"tovan.sav.Ab12C", "tovan.sav.Ab12Cd7", "tovan.sav.Ab-2Cd",
                        "other.sav.Ab12Cd", "tovan.sav.damaged-20261218-120000"};
  for (const char *n : stale) make(n);
  for (const char *n : kept) make(n);
  mkdir((dir + "tovan.sav.FOLDER").c_str(), 0777);
  symlink("/etc/hostname", (dir + "tovan.qsv.LINKED").c_str());
  int64_t start = Plat_WallClockNs();
  std::ofstream(dir + "tovan.asv.NEWONE") << "x";  // after the start: a player running now
  testing::internal::CaptureStderr();
  Save_RemoveStaleTemps(start);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("removed 5 unfinished temporary files"), std::string::npos) << err;
  std::vector<std::string> left = FolderEntries();
  for (const char *n : stale) EXPECT_EQ(std::count(left.begin(), left.end(), n), 0) << n;
  for (const char *n : kept) EXPECT_EQ(std::count(left.begin(), left.end(), n), 1) << n;
  for (const char *n : {"tovan.sav.FOLDER", "tovan.qsv.LINKED", "tovan.asv.NEWONE"})
    EXPECT_EQ(std::count(left.begin(), left.end(), n), 1) << n;
}

// The game's id depends on what the archive holds, not on how it was compressed.
TEST_F(SaveData, GameIdIsTheSameForEveryConversionOfTheSameData) {
  std::vector<uint8_t> boot(3000, 0x41), other(500, 7);
  std::string ids[3];
  for (int k = 0; k < 3; k++) {
    Arc_Close();
    ASSERT_TRUE(Arc_BeginWrite(dir.c_str()));
    ASSERT_TRUE(Arc_AddEntry("BOOT.WBI", boot.data(), (int32_t)boot.size(), k == 1));
    if (k == 2) other.push_back(8);
    ASSERT_TRUE(Arc_AddEntry("X.WBM", other.data(), (int32_t)other.size(), k != 1));
    ASSERT_TRUE(Arc_FinishWrite((dir + "tovan.dat").c_str()));
    Arc_ReadDirectory(dir.c_str(), "tovan.dat");
    ASSERT_TRUE(ArcFile_Open());
    char id[32];
    Save_GameId(id, sizeof id);
    ids[k] = id;
  }
  EXPECT_EQ(ids[0].size(), 16u);
  EXPECT_EQ(ids[0], ids[1]) << "stored and compressed: the same data";
  EXPECT_NE(ids[0], ids[2]) << "other data";
}
}  // namespace
