// Sound-effect and voice banks: layout, sorted index, blocks in conversion order, "ExSE"
// sample counts, read back with the player's bank reader and decoded by mpg123; failures leave
// a zero header and let the run go on.
#include "converter/output/banks.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "common/formats.h"
#include "converter/app/conv.h"
#include "converter/output/mp3enc.h"
#include "converter/source/wave.h"
#include "converter/source/wbp.h"
#include "player/audio/bank.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

// PCM bytes the wave converter makes of a record (what the pass hands to the encoder).
uint32_t PcmBytes(const std::vector<uint8_t> &wpn) {
  WaveJob job = {};
  job.input = (uint8_t *)malloc(wpn.size());
  memcpy(job.input, wpn.data(), wpn.size());
  job.input_len = (uint32_t)wpn.size();
  EXPECT_EQ(Wpn_ToWave(&job), 1);
  free(job.out_pcm);
  return job.out_len;
}

// Copying through memcpy lets the offset be unaligned. The value comes out in the host's byte
// order, and the caller must make sure that four bytes exist at the offset, as nothing is checked
// here.
uint32_t U32(const std::vector<uint8_t> &v, size_t at) {
  uint32_t x;
  memcpy(&x, &v[at], 4);
  return x;
}

// The two paths are built from the temporary folder, so it has to stay declared before them:
// members are initialised in declaration order.
class BankTest : public ::testing::Test {
 protected:
  TempFolder dir{"bank"};
  std::string install = dir + "install/", out = dir + "out/";
  void SetUp() override {
    SetUpRun(install, out);
    std::filesystem::create_directories(out);
    ASSERT_NE(Mp3Enc_Load(), 0u);
  }
  // googletest calls this even when an assertion in SetUp or in the test body has failed, so the
  // encoder and the archive indexes do not carry over into the next test.
  void TearDown() override {
    Mp3Enc_Unload();
    Wbp_FreeIndexes();
  }
};

TEST_F(BankTest, EffectsAreSortedByNameAndStoredInArchiveOrder) {
  // The three sounds differ in length (3000, 5000 and 4000 samples), so a block filed under the
  // wrong name shows up in its sample count.
  std::vector<uint8_t> c = MakeWpn(Sine(3000, 500, 8000), 22050);
  std::vector<uint8_t> b = MakeWpn(Sine(5000, 700, 8000), 44100);
  std::vector<uint8_t> a = MakeWpn(Sine(4000, 900, 8000), 22050);
  ASSERT_EQ(WriteArchive(install, 4,
                         {{"SE_C.WPN", c}, {"se_b.wpn", b}, {"README.TXT", {1}}, {"SE_A.WPN", a}}),
            4);
  ASSERT_EQ(Conv_SePass(0), 1);
  std::vector<uint8_t> bank = ReadFile(out + "tovan.dsn");
  // The index has a slot for each of the four archive entries, not just the three sounds: 16 + 4 *
  // 40 = 176 bytes. Stopping here on a shorter file keeps the copies below inside the buffer.
  ASSERT_GE(bank.size(), 16u + 4 * 40);
  BankHeader h;
  memcpy(&h, bank.data(), sizeof h);
  EXPECT_EQ(memcmp(h.magic, BANK_MAGIC_SE, 4), 0);
  EXPECT_EQ(h.count, 3);
  EXPECT_EQ(h.version, 1u);
  EXPECT_EQ(h.reserved, 0u);
  BankEntry e[4];
  memcpy(e, &bank[16], sizeof e);
  EXPECT_STREQ(e[0].name, "SE_A");
  EXPECT_STREQ(e[1].name, "SE_B");
  EXPECT_STREQ(e[2].name, "SE_C");
  EXPECT_EQ(std::vector<uint8_t>((uint8_t *)&e[3], (uint8_t *)&e[3] + 40),
            std::vector<uint8_t>(40, 0))
      << "the slot of the other entry stays zero";
  // Blocks follow the index back to back in conversion order: C, B, A.
  EXPECT_EQ(e[2].offset, 16u + 4 * 40);
  EXPECT_EQ(e[1].offset, e[2].offset + e[2].size);
  EXPECT_EQ(e[0].offset, e[1].offset + e[1].size);
  // The last block converted ends exactly at the end of the file, so nothing is padded or appended
  // after it.
  EXPECT_EQ(e[0].offset + e[0].size, bank.size());
  // Listed in the sorted order of the index, so that sources[i] belongs to e[i], although the
  // archive holds them as C, B, A.
  const std::vector<uint8_t> *sources[3] = {&a, &b, &c};
  for (int i = 0; i < 3; i++) {
    // Eight bytes of magic and sample count come before the audio, so more than 12 means that the
    // stream is longer than one 4-byte frame header. It also keeps the reads below within the
    // block.
    ASSERT_GT(e[i].size, 12u);
    EXPECT_EQ(memcmp(&bank[e[i].offset], BANK_EXSE_MAGIC, 4), 0) << e[i].name;
    // The sample count includes the zero tail that lets the last samples through the
    // encoder's delay.
    EXPECT_EQ(U32(bank, e[i].offset + 4), PcmBytes(*sources[i]) / 2 + BANK_EFFECT_TAIL)
        << e[i].name;
    EXPECT_EQ(bank[e[i].offset + 8], 0xFF) << "the MPEG audio starts with a frame";
  }

  // The player's reader finds them by any case and gets the blocks.
  SoundBank sb = {};
  ASSERT_EQ(Bank_Open(&sb, (out + "tovan.dsn").c_str(), BANK_MAGIC_SE), 1);
  const uint8_t *data;
  uint32_t size;
  ASSERT_EQ(Bank_Find(&sb, "se_a", &data, &size), 1);
  EXPECT_EQ(size, e[0].size);
  EXPECT_EQ(memcmp(data, BANK_EXSE_MAGIC, 4), 0);
  EXPECT_EQ(Bank_Find(&sb, "README", &data, &size), 0);
  Bank_Close(&sb);

  // The stream decodes to at least the sound's own length.
  std::string mp3 = dir + "a.mp3";
  FILE *f = fopen(mp3.c_str(), "wb");
  // The first 8 bytes, magic and sample count, are left out because mpg123 is to get the bare MPEG
  // stream.
  fwrite(&bank[e[0].offset + 8], 1, e[0].size - 8, f);
  fclose(f);
  std::string cmd = "mpg123 -q -s '" + mp3 + "' > '" + dir.path + "a.raw' 2>/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  // Decoded samples take two bytes each, so the 4000 samples of SE_A need at least 8000 bytes. The
  // tail and the encoder's padding may make it longer, hence no exact match.
  EXPECT_GE(ReadFile(dir + "a.raw").size(), 4000u * 2);
}

TEST_F(BankTest, VoicesAreBareStreams) {
  std::vector<uint8_t> v = MakeWpn(Sine(6000, 200, 10000), 22050);
  ASSERT_EQ(WriteArchive(install, 3, {{"v_001.wpn", v}}), 1);
  ASSERT_EQ(Conv_VoicePass(0), 1);
  std::vector<uint8_t> bank = ReadFile(out + "tovan.dvc");
  SoundBank sb = {};
  ASSERT_EQ(Bank_Open(&sb, (out + "tovan.dvc").c_str(), BANK_MAGIC_VOICE), 1);
  const uint8_t *data;
  uint32_t size;
  ASSERT_EQ(Bank_Find(&sb, "V_001", &data, &size), 1);
  // The pointer lies inside the mapped bank, so it must not be used after Bank_Close. With one
  // entry the first block starts at 16 + 40 = 56, and the stream begins there with no sample count
  // in front.
  EXPECT_EQ(data - sb.map.data, 16 + 40);
  EXPECT_EQ(size, bank.size() - 56);
  EXPECT_EQ(data[0], 0xFF);
  // The top three bits of the second byte complete the 11-bit frame sync begun by 0xFF.
  EXPECT_EQ(data[1] & 0xE0, 0xE0);
  // 24 kbps, the voice rate, in the frame header (MPEG-2 bit-rate index 3).
  EXPECT_EQ(data[2] >> 4, 3);
  Bank_Close(&sb);
}

TEST_F(BankTest, AFailedSoundStopsTheRunAndKeepsThePreviousBank) {
  std::vector<uint8_t> good = MakeWpn(Sine(2000, 500, 8000), 22050);
  // Cut to its first 20 bytes, the record is still listed in the archive but cannot be converted.
  std::vector<uint8_t> bad(good.begin(), good.begin() + 20);
  // The bank of an earlier run, which a failed pass must leave as it is.
  ASSERT_EQ(WriteArchive(install, 4, {{"old.wpn", good}}), 1);
  ASSERT_EQ(Conv_SePass(0), 1);
  std::vector<uint8_t> previous = ReadFile(out + "tovan.dsn");
  // More than a bare header, so the later comparison is against a bank that really holds a sound.
  ASSERT_GT(previous.size(), 16u);
  struct Case {
    const char *what;
    std::vector<Entry> entries;
    int extra;
    const char *last_box;
  } cases[] = {
      {"second sound not convertible",
       {{"a.wpn", good}, {"bad.wpn", bad}, {"c.wpn", good}},
       0,
       "BAD.WPN のPCM変換に失敗しました."},
      {"entry unreadable", {{"a.wpn", good}}, 1, "KOVRAX04.WBP を処理中にエラーが発生しました."},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(WriteArchive(install, 4, c.entries), (int)c.entries.size());
    // Claims one entry more than the archive holds. With one real entry the pass goes on to a
    // second that cannot be read. This has to come after WriteArchive, which sets up the archive
    // for the case.
    g_conv.entry_count[4] += c.extra;
    BoxCapture boxes;
    EXPECT_EQ(Conv_SePass(0), 0) << c.what << ": a lost sound is a failed pass";
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts.back(), c.last_box) << c.what;
    // In the first case a.wpn converts before BAD.WPN fails, so this also shows that partial
    // output does not reach the finished bank.
    EXPECT_EQ(ReadFile(out + "tovan.dsn"), previous) << c.what;
    // The distance to the end iterator is the number of directory entries; the one expected is the
    // earlier bank itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out),
                            std::filesystem::directory_iterator()),
              1)
        << c.what << ": no temporary file is left";
  }
}

TEST_F(BankTest, NamesTooLongOrRepeatedTakeNoSlotAndBytesSortUnsigned) {
  std::vector<uint8_t> s = MakeWpn(Sine(1500, 500, 8000), 22050);
  // These sit on either side of the limit: 31 characters and the terminating zero fill 32 bytes,
  // while 32 characters leave no room for the zero.
  std::string longest(31, 'L'), too_long(32, 'X');
  ASSERT_EQ(WriteArchive(install, 4,
                         {{"\x83\x41.wpn", s},  // ア: its lead byte sorts after every ASCII name
                          {longest + ".wpn", s},
                          {too_long + ".wpn", s},
                          {"dup.wpn", s},
                          {"DUP.WPN", s}}),
            5);
  BoxCapture boxes;
  // Cleared so that the exact count below covers this pass alone.
  g_conv.skipped = 0;
  ASSERT_EQ(Conv_SePass(0), 1);
  EXPECT_TRUE(boxes.texts.empty()) << "left-out sounds are noted on the status line";
  EXPECT_EQ(g_conv.skipped, 2) << "the name too long and the repeated DUP";
  std::vector<uint8_t> bank = ReadFile(out + "tovan.dsn");
  BankHeader h;
  memcpy(&h, bank.data(), sizeof h);
  EXPECT_EQ(h.count, 3);
  BankEntry e[3];
  memcpy(e, &bank[16], sizeof e);
  EXPECT_STREQ(e[0].name, "DUP");
  EXPECT_EQ(std::string(e[1].name), longest);
  // Byte 0x83 is 131 unsigned and comes after 'L' (76). Compared as signed char it would be
  // negative and this name would sort first.
  EXPECT_STREQ(e[2].name, "\x83\x41");
  // Conversion order puts the first DUP directly after the longest name. Had the second one been
  // kept behind it, the offset would be larger by the size of a block.
  EXPECT_EQ(e[0].offset, e[1].offset + e[1].size) << "the first DUP is the one kept";
  SoundBank sb = {};
  ASSERT_EQ(Bank_Open(&sb, (out + "tovan.dsn").c_str(), BANK_MAGIC_SE), 1);
  const uint8_t *data;
  uint32_t size;
  EXPECT_EQ(Bank_Find(&sb, "\x83\x41", &data, &size), 1) << "the player finds it by its bytes";
  EXPECT_EQ(Bank_Find(&sb, longest.c_str(), &data, &size), 1);
  Bank_Close(&sb);
}

TEST_F(BankTest, ABankThatCannotBeCreatedStopsTheRun) {
  // SetUp creates the output folder but not this subfolder, so opening the bank for writing fails
  // with ENOENT.
  snprintf(g_conv.output_folder, sizeof g_conv.output_folder, "%smissing/", out.c_str());
  ASSERT_EQ(WriteArchive(install, 4, {{"a.wpn", MakeWpn(Sine(100, 500, 8000), 22050)}}), 1);
  BoxCapture boxes;
  EXPECT_EQ(Conv_SePass(0), 0);
  // Comparing the whole list also demands that exactly one box appears. The system's error text is
  // part of it, so errno must survive from the failed open until the message is built.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"ファイル " + out + "missing/tovan.dsn の作成に失敗しました.\n(" +
                                                  strerror(ENOENT) + ")"});
}

}  // namespace
