// Sound banks and the sound service: lookups, channel map, sources, volumes, unsafe names,
// suspend and resume. The output is the null device on a clock that does not move, so the
// tests mix by hand.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "common/formats.h"
#include "platform/plat.h"
#include "platform/waveout.h"
#include "player/audio/bank.h"
#include "player/audio/mixer.h"
#include "player/audio/output.h"
#include "player/audio/sound.h"
#include "player/shell/shell.h"
#include "tests/audio/audio_fixtures.h"

namespace {

Bytes Wav(uint32_t rate, int n = 4000) { return MakeWav(rate, 1, 16, std::vector<int>(n, 1000)); }

struct BankTest : ::testing::Test {
  std::string dir = ScratchDir("bank");
  SoundBank bank;
  int Open(const Bytes &file, const char magic[4] = BANK_MAGIC_SE) {
    WriteFile(dir + "b.dsn", file);
    return Bank_Open(&bank, (dir + "b.dsn").c_str(), magic);
  }
  void TearDown() override { Bank_Close(&bank); }
};

TEST_F(BankTest, OneSoundIsFoundAtTheFirstProbeAndOthersAreNot) {
  ASSERT_TRUE(Open(MakeBank(BANK_MAGIC_SE, {{"DOOR", {1, 2, 3}}}, 2)));
  const uint8_t *data = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(Bank_Find(&bank, "door", &data, &size));  // any case
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(data[2], 3);
  for (const char *name : {"DOO", "DOORS", "A", "Z", ""}) EXPECT_FALSE(Bank_Find(&bank, name, &data, &size)) << name;
  std::string long_name(32, 'D');
  EXPECT_FALSE(Bank_Find(&bank, long_name.c_str(), &data, &size));
}

TEST_F(BankTest, ManyEntriesResolveThroughTheirOffsets) {
  // Stored in reverse order of the index; names with Shift-JIS bytes sort as unsigned bytes,
  // and a letter after a lead byte is part of the character, so it is not upper-cased.
  std::vector<std::pair<std::string, Bytes>> sounds;
  for (int i = 0; i < 300; i++) {
    char name[16];
    snprintf(name, sizeof name, "S%03d", 299 - i);
    sounds.push_back({name, Bytes(1 + (size_t)i % 7, (uint8_t)(299 - i))});
  }
  sounds.push_back({"\x83\x5C", {0xAA}});
  sounds.push_back({"\x82" "a", {0xBB}});
  ASSERT_TRUE(Open(MakeBank(BANK_MAGIC_SE, sounds)));
  const uint8_t *data;
  uint32_t size;
  for (int i = 0; i < 300; i++) {
    char name[16];
    snprintf(name, sizeof name, "s%03d", i);
    ASSERT_TRUE(Bank_Find(&bank, name, &data, &size)) << name;
    EXPECT_EQ(data[0], (uint8_t)i);
    EXPECT_EQ(size, 1 + (uint32_t)(299 - i) % 7);
  }
  ASSERT_TRUE(Bank_Find(&bank, "\x83\x5C", &data, &size));
  EXPECT_EQ(data[0], 0xAA);
  ASSERT_TRUE(Bank_Find(&bank, "\x82" "a", &data, &size));
  EXPECT_EQ(data[0], 0xBB);
  EXPECT_FALSE(Bank_Find(&bank, "\x82" "A", &data, &size));
}

TEST_F(BankTest, UnusableBanksAreEmpty) {
  Bytes good = MakeBank(BANK_MAGIC_SE, {{"A", {1}}});
  struct Case {
    const char *what;
    Bytes file;
  } cases[] = {
      {"count 0", [&] { Bytes b = good; memset(&b[4], 0, 4); return b; }()},
      {"negative count", [&] { Bytes b = good; memset(&b[4], 0xFF, 4); return b; }()},
      {"version 2", [&] { Bytes b = good; b[8] = 2; return b; }()},
      {"voice magic", MakeBank(BANK_MAGIC_VOICE, {{"A", {1}}})},
      {"index past the end", [&] { Bytes b = good; b[4] = 9; return b; }()},
      {"header only", Bytes(good.begin(), good.begin() + 12)},
      {"empty file", Bytes()},
  };
  const uint8_t *data;
  uint32_t size;
  for (const Case &c : cases) {
    EXPECT_FALSE(Open(c.file)) << c.what;
    EXPECT_FALSE(Bank_Find(&bank, "A", &data, &size)) << c.what;
    Bank_Close(&bank);
  }
  EXPECT_FALSE(Bank_Open(&bank, (dir + "missing.dsn").c_str(), BANK_MAGIC_SE));
  // An entry whose data reaches past the end of the file is missing, the others still work.
  Bytes b = MakeBank(BANK_MAGIC_SE, {{"A", {1}}, {"B", {2, 3}}});
  b[16 + 40 + 36] = 200;  // size of "B"
  ASSERT_TRUE(Open(b));
  EXPECT_TRUE(Bank_Find(&bank, "A", &data, &size));
  EXPECT_FALSE(Bank_Find(&bank, "B", &data, &size));
}

// ---- Sound service ----------------------------------------------------------------------------

struct SoundTest : ::testing::Test {
  std::string dir = ScratchDir("sound");
  Bytes voice_wav = Wav(16000);
  void SetUp() override {
    mkdir((dir + "BGM").c_str(), 0755);
    mkdir((dir + "SE").c_str(), 0755);
    WriteFile(dir + "BGM/A.MP3", Wav(22050));
    WriteFile(dir + "BGM/B.MP3", Wav(11025));
    WriteFile(dir + "BGM/\xE3\x82\xBD.MP3", Wav(32000));  // "ソ": its second Shift-JIS byte is '\'
    WriteFile(dir + "X.MP3", Wav(44100));                 // outside the BGM folder
    WriteFile(dir + "SE/BOTH.MP3", Wav(11025));
    WriteFile(dir + "SE/FILEONLY.MP3", Wav(8000));
    WriteFile(dir + "tovan.dsn", MakeBank(BANK_MAGIC_SE, {{"BOTH", Wav(22050)}, {"HIT", Wav(24000, 100000)}}));
    WriteFile(dir + "tovan.dvc", MakeBank(BANK_MAGIC_VOICE, {{"V001", voice_wav}}));
    snprintf(g_module_dir, sizeof g_module_dir, "%s", dir.c_str());
    Plat_UseVirtualClock(1);
    Plat_SetClock(0);
    WaveDev_Configure("null", nullptr);
    Snd_Init();
    ASSERT_TRUE(WaveOut_IsOpen());
  }
  void TearDown() override {
    Snd_Term();
    Plat_UseVirtualClock(0);
  }
  static uint32_t Rate(int ch) {
    MixChannel rec = {};
    Mix_GetChannel(ch, &rec);
    return rec.flags & CH_LOADED ? rec.rate : 0;
  }
};

TEST_F(SoundTest, MusicSwitchesAtOnceAndFades) {
  Snd_PlayBgm("a", 1);
  EXPECT_EQ(Rate(0), 22050u);
  EXPECT_TRUE(Mix_IsPlaying(0));
  Snd_PlayBgm("B", 1);
  EXPECT_EQ(Rate(0), 11025u);
  Snd_StopBgm(1000);
  MixChannel rec;
  Mix_GetChannel(0, &rec);
  EXPECT_TRUE(rec.flags & CH_FADING);
  EXPECT_EQ(rec.fade_len, 22050u);
  Snd_StopBgm(0);
  EXPECT_FALSE(Mix_IsPlaying(0));
  Snd_PlayBgm("NOSUCH", 0);
  EXPECT_EQ(Mix_ChannelFlags(0), 0);
}

TEST_F(SoundTest, NamesThatWouldLeaveTheFolderAreNotPlayed) {
  for (const char *name : {"..\\X", "../X", "C:X", "A/..", "..", "BGM\\A"}) {
    Snd_PlayBgm(name, 0);
    EXPECT_EQ(Mix_ChannelFlags(0), 0) << name;
    Snd_PlaySe(name, 0, 0);
    EXPECT_EQ(Mix_ChannelFlags(1), 0) << name;
  }
  std::string long_name(250, 'A');
  Snd_PlayBgm(long_name.c_str(), 0);
  EXPECT_EQ(Mix_ChannelFlags(0), 0);
  Snd_PlayBgm("\x83\x5C", 0);  // a double-byte character whose trail byte is '\'
  EXPECT_EQ(Rate(0), 32000u);
}

TEST_F(SoundTest, EffectsComeFromTheBankFirstAndSlotsAreIndependent) {
  Snd_PlaySe("both", 2, 0);
  EXPECT_EQ(Rate(3), 22050u);  // the bank's copy, not SE\BOTH.MP3
  Snd_PlaySe("FILEONLY", 5, 1);
  EXPECT_EQ(Rate(6), 8000u);
  EXPECT_TRUE(Snd_IsSePlaying(2));
  EXPECT_TRUE(Snd_IsSePlaying(5));
  Snd_PlaySe("HIT", 5, 0);  // restarts slot 5 only
  EXPECT_EQ(Rate(6), 24000u);
  EXPECT_EQ(Rate(3), 22050u);
  EXPECT_TRUE(Snd_IsSePlaying(2));
  Snd_PlaySe("HIT", 8, 0);  // no such slot
  Snd_PlaySe("HIT", -1, 0);
  EXPECT_EQ(Mix_ChannelFlags(9), 0);
  EXPECT_EQ(Rate(0), 0u);
  Snd_StopSe(-1, 500);
  for (int slot : {2, 5}) {
    MixChannel rec;
    Mix_GetChannel(slot + 1, &rec);
    EXPECT_TRUE(rec.flags & CH_FADING) << slot;
    EXPECT_EQ(rec.fade_len, 11025u);
  }
  Render(11025);
  EXPECT_FALSE(Snd_IsSePlaying(2));
  EXPECT_FALSE(Snd_IsSePlaying(5));
}

TEST_F(SoundTest, VoicesPlayInPlaceFromTheirBankOnly) {
  Snd_PlayVoice("v001", 1, 0);
  EXPECT_TRUE(Snd_IsVoicePlaying(1));
  EXPECT_EQ(Rate(11), 16000u);
  Snd_PlayVoice("NONE", 1, 0);  // not in the bank: nothing plays, the slot is stopped anyway
  EXPECT_FALSE(Snd_IsVoicePlaying(1));
  Snd_PlayVoice("V001", 0, 0);
  Snd_PlayVoice("V001", 3, 0);
  Snd_StopVoice(-1);
  for (int s = 0; s < 4; s++) EXPECT_FALSE(Snd_IsVoicePlaying(s)) << s;
  Snd_PlayVoice("A", 2, 0);  // a music file is not a voice
  EXPECT_FALSE(Snd_IsVoicePlaying(2));
}

TEST_F(SoundTest, LevelsBecomeIndicesAndStayRecordedPerChannel) {
  const int32_t index[16] = {-16, -15, -13, -12, -10, -8, -7, -5, -4, -2, 0, 1, 3, 4, 6, 8};
  const int32_t gain[16] = {16, 19, 26, 32, 45, 64, 76, 107, 128, 181, 256, 304, 430, 512, 724, 1024};
  for (int level = 0; level < 16; level++) {
    EXPECT_EQ(Snd_LevelIndex(level), index[level]) << level;
    EXPECT_EQ(Mix_IndexGain(Snd_LevelIndex(level)), gain[level]) << level;
  }
  // Start-up sets index 0 on music and effects; the shell then applies the saved levels.
  Snd_PlaySe("HIT", 0, 0);
  EXPECT_EQ(Mix_ChannelGain(1), 256);
  Snd_SetSeVolume(7);
  EXPECT_EQ(Mix_ChannelGain(1), 107);
  Snd_SetSeVolume(10);
  Snd_PlaySe("HIT", 7, 0);  // loaded after the change
  EXPECT_EQ(Mix_ChannelGain(8), 256);
  Snd_SetBgmVolume(12);
  Snd_PlayBgm("A", 0);
  EXPECT_EQ(Mix_ChannelGain(0), 430);
  Snd_SetVoiceVolume(0);
  Snd_PlayVoice("V001", 3, 0);
  EXPECT_EQ(Mix_ChannelGain(13), 16);
  EXPECT_EQ(Mix_ChannelGain(1), 256);  // voices leave the effects alone
}

TEST_F(SoundTest, SuspendAndResumeKeepTheChannels) {
  Snd_PlayBgm("A", 1);
  Render(3000);
  MixChannel before, after;
  Mix_GetChannel(0, &before);
  Snd_Suspend();
  EXPECT_FALSE(WaveOut_IsOpen());
  Snd_Resume();
  EXPECT_TRUE(WaveOut_IsOpen());
  Mix_GetChannel(0, &after);
  EXPECT_EQ(after.flags, before.flags);
  EXPECT_EQ(after.bytes_left, before.bytes_left);
  EXPECT_EQ(after.frames_left, before.frames_left);
  std::vector<int16_t> out = Render(4000);  // continues the loop where it was
  for (size_t f = 0; f < 4000; f++) ASSERT_EQ(out[f * 2], 1000) << f;
}

TEST(SoundNoOutput, WithoutADeviceEverythingRunsSilently) {
  std::string dir = ScratchDir("nodev");
  mkdir((dir + "BGM").c_str(), 0755);
  WriteFile(dir + "BGM/A.MP3", Wav(22050));
  snprintf(g_module_dir, sizeof g_module_dir, "%s", dir.c_str());
  WaveDev_Configure("null", nullptr);
  WaveDev_SetCapsMask(WAVEDEV_CAP_11K_MONO);  // no device offers what the player needs
  Snd_Init();
  EXPECT_FALSE(WaveOut_IsOpen());
  Snd_PlayBgm("A", 1);
  Snd_SetBgmVolume(15);
  EXPECT_FALSE(Mix_IsPlaying(0));
  Snd_Suspend();
  Snd_Resume();
  EXPECT_FALSE(WaveOut_IsOpen());
  Snd_Term();
  WaveDev_SetCapsMask(0);
}

}  // namespace
