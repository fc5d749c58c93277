// MP3 encoding through GOGO.DLL (found beside the test program): the input and output
// callbacks, frame headers and bit rates of the output, its decoding by mpg123, and the music
// pass with its file names.
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "converter/app/conv.h"
#include "converter/output/mp3enc.h"
#include "converter/source/wbp.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

struct Decoded {
  int rate = 0, channels = 0;
  std::vector<int16_t> samples;
};

// Decodes with the mpg123 program into a WAV file and reads it back.
Decoded DecodeWithMpg123(const std::string &mp3, const std::string &wav) {
  Decoded d;
  std::string cmd = "mpg123 -q -w '" + wav + "' '" + mp3 + "' 2>/dev/null";
  if (system(cmd.c_str()) != 0) return d;
  std::vector<uint8_t> w = ReadFile(wav);
  size_t at = 12;
  while (at + 8 <= w.size()) {
    uint32_t len;
    memcpy(&len, &w[at + 4], 4);
    if (memcmp(&w[at], "fmt ", 4) == 0 && at + 24 <= w.size()) {
      d.channels = w[at + 10] | w[at + 11] << 8;
      memcpy(&d.rate, &w[at + 12], 4);
    } else if (memcmp(&w[at], "data", 4) == 0) {
      size_t n = std::min<size_t>(len, w.size() - at - 8) / 2;
      d.samples.resize(n);
      memcpy(d.samples.data(), &w[at + 8], n * 2);
      break;
    }
    at += 8 + len + (len & 1);
  }
  return d;
}

double Rms(const int16_t *s, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; i++) sum += (double)s[i] * s[i];
  return n ? sqrt(sum / (double)n) : 0;
}

int ZeroCrossings(const int16_t *s, size_t n) {
  int c = 0;
  for (size_t i = 1; i < n; i++) c += (s[i - 1] < 0) != (s[i] < 0);
  return c;
}

bool Contains(const std::vector<uint8_t> &v, const char *text) {
  size_t n = strlen(text);
  for (size_t i = 0; i + n <= v.size(); i++)
    if (memcmp(&v[i], text, n) == 0) return true;
  return false;
}

class Mp3Test : public ::testing::Test {
 protected:
  TempFolder dir{"mp3"};
  void SetUp() override {
    SetUpRun(dir + "install/", dir + "out/");
    std::filesystem::create_directories(dir + "out");
    ASSERT_NE(Mp3Enc_Load(), 0u) << "GOGO.DLL beside the test program";
  }
  void TearDown() override {
    Mp3Enc_Unload();
    Wbp_FreeIndexes();
  }
  // Encodes samples into a file; returns its bytes.
  std::vector<uint8_t> Encode(const std::vector<int16_t> &pcm, int kbps, const std::string &path) {
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(Mp3Enc_EncodeAll((const uint8_t *)pcm.data(), (uint32_t)pcm.size() * 2, f, kbps), 1);
    fclose(f);
    return ReadFile(path);
  }
};

TEST_F(Mp3Test, LibraryIsBoundWithItsVersion) {
  EXPECT_NE(strstr(Mp3Enc_VersionText(), "LAME"), nullptr) << Mp3Enc_VersionText();
  Mp3Enc_Unload();
  EXPECT_STREQ(Mp3Enc_VersionText(), "");
  FILE *f = fopen((dir + "x.mp3").c_str(), "wb");
  uint8_t pcm[4] = {};
  EXPECT_EQ(Mp3Enc_Encode(pcm, 4, f, 64), 0) << "no library, no encoding";
  fclose(f);
}

TEST_F(Mp3Test, InputIsOfferedExactlyThenPaddedThenEnded) {
  std::vector<uint8_t> pcm(1000);
  for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (uint8_t)(i * 13 + 1);
  FILE *f = fopen((dir + "cb.mp3").c_str(), "wb");
  ASSERT_EQ(Mp3Enc_Encode(pcm.data(), (uint32_t)pcm.size(), f, 64), 1);
  // The converter's own callbacks, asked as the library asks them.
  std::vector<uint8_t> buf(600, 0xAA), got;
  ASSERT_EQ(Mp3Enc_InputCallback(buf.data(), 600), 0);
  got.insert(got.end(), buf.begin(), buf.end());
  std::fill(buf.begin(), buf.end(), 0xAA);
  ASSERT_EQ(Mp3Enc_InputCallback(buf.data(), 600), 0);
  got.insert(got.end(), buf.begin(), buf.end());
  EXPECT_EQ(Mp3Enc_InputCallback(buf.data(), 600), 1) << "no input left";
  std::vector<uint8_t> want = pcm;
  want.resize(1200, 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(Mp3Enc_OutputCallback(nullptr, 77), 0);
  EXPECT_EQ(Mp3Enc_Written(), 0u) << "an absent buffer writes nothing";
  while (!Mp3Enc_Run(MP3ENC_BATCH)) {
  }
  fclose(f);
  EXPECT_EQ(Mp3Enc_Written(), ReadFile(dir + "cb.mp3").size());
}

TEST_F(Mp3Test, OutputIsBareMpeg2LayerThreeMonoAtTheAskedRate) {
  std::vector<int16_t> pcm = Sine(22050 * 2, 440, 12000);
  for (int kbps : {16, 64, 128}) {
    std::string path = dir + "rate" + std::to_string(kbps) + ".mp3";
    std::vector<uint8_t> mp3 = Encode(pcm, kbps, path);
    ASSERT_GE(mp3.size(), 4u);
    EXPECT_EQ(Mp3Enc_Written(), mp3.size()) << "the file holds exactly what the callback got";
    // Frame header: sync, MPEG-2, layer III, the bit rate, 22050 Hz, single channel.
    static const int mpeg2_rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    EXPECT_EQ(mp3[0], 0xFF);
    EXPECT_EQ(mp3[1] & 0xE0, 0xE0);
    EXPECT_EQ((mp3[1] >> 3) & 3, 2) << "MPEG-2";
    EXPECT_EQ((mp3[1] >> 1) & 3, 1) << "layer III";
    EXPECT_EQ(mpeg2_rates[mp3[2] >> 4], kbps);
    EXPECT_EQ((mp3[2] >> 2) & 3, 0) << "22050 Hz";
    EXPECT_EQ(mp3[3] >> 6, 3) << "mono";
    for (const char *tag : {"ID3", "TAG", "Xing", "Info"})
      EXPECT_FALSE(Contains(mp3, tag)) << tag << " at " << kbps << " kbps";
    double seconds = 2.0;
    EXPECT_NEAR((double)mp3.size(), kbps * 1000 / 8 * seconds, kbps * 1000 / 8 * seconds * 0.1);
  }
}

TEST_F(Mp3Test, Mpg123DecodesItLikeTheLameProgramsOwnEncoding) {
  const int n = 22050;
  std::vector<int16_t> pcm = Sine(n, 440, 16000);
  std::string mp3 = dir + "sine.mp3";
  Encode(pcm, 64, mp3);
  Decoded d = DecodeWithMpg123(mp3, dir + "sine.wav");
  ASSERT_EQ(d.rate, 22050);
  ASSERT_EQ(d.channels, 1);
  // Without an info frame the decoder cannot drop the encoder's delay and the last frame's
  // padding: they add at most a few frames.
  EXPECT_GE(d.samples.size(), (size_t)n);
  EXPECT_LE(d.samples.size(), (size_t)n + 4 * 576);

  // The same PCM through the lame program at the same settings.
  FILE *raw = fopen((dir + "sine.raw").c_str(), "wb");
  fwrite(pcm.data(), 2, pcm.size(), raw);
  fclose(raw);
  std::string cmd =
      "lame --quiet -r -s 22.05 -m m --bitwidth 16 --signed --little-endian -b 64 "
      "--cbr '" +
      dir.path + "sine.raw' '" + dir.path + "lame.mp3' 2>/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  Decoded ref = DecodeWithMpg123(dir + "lame.mp3", dir + "lame.wav");
  ASSERT_GE(ref.samples.size(), (size_t)n);

  // Level and pitch of the middle half second agree with the reference encoding.
  const int16_t *mid = d.samples.data() + n / 4, *ref_mid = ref.samples.data() + n / 4;
  double level = Rms(mid, n / 2), ref_level = Rms(ref_mid, n / 2);
  EXPECT_NEAR(level, ref_level, ref_level * 0.01);
  EXPECT_NEAR(level, 16000 / sqrt(2.0), 16000 / sqrt(2.0) * 0.1);
  EXPECT_NEAR(ZeroCrossings(mid, n / 2), 440, 4);
}

TEST_F(Mp3Test, EncodingNeedsPcmAndAFile) {
  FILE *f = fopen((dir + "e.mp3").c_str(), "wb");
  uint8_t pcm[2] = {};
  EXPECT_EQ(Mp3Enc_Encode(nullptr, 0, f, 64), 0);
  EXPECT_EQ(Mp3Enc_Encode(pcm, 2, nullptr, 64), 0);
  EXPECT_EQ(Mp3Enc_Encode(pcm, 2, f, 65), 0) << "no such bit rate";
  // An empty sound is a finished encoding of (almost) nothing.
  EXPECT_EQ(Mp3Enc_EncodeAll(pcm, 0, f, 64), 1);
  fclose(f);
  EXPECT_EQ(Mp3Enc_Written(), ReadFile(dir + "e.mp3").size());
}

TEST(Mp3Names, UninstallerPathGivesTheLibraryBesideIt) {
  struct Case {
    const char *value;
    const char *want;  // null: no usable file name
  } cases[] = {
      {"\"D:\\Tools\\WinGOGO\\uninst.exe\"", "D:\\Tools\\WinGOGO\\GOGO.DLL"},
      {"D:\\Tools\\WinGOGO\\uninst.exe", "D:\\Tools\\WinGOGO\\GOGO.DLL"},
      {"\"uninst.exe\"", nullptr},
      {"", nullptr},
      // The trail byte of ソ (0x83 0x5C) is no separator.
      {"\"C:\\\x83\x5C\x83\x74\x83\x67.exe\"", "C:\\GOGO.DLL"},
  };
  for (const Case &c : cases) {
    char out[300];
    int ok = Mp3Enc_PathFromUninstall(c.value, out, sizeof out);
    EXPECT_EQ(ok, c.want != nullptr) << c.value;
    if (ok && c.want) {
      EXPECT_STREQ(out, c.want) << c.value;
    }
  }
  char tiny[8];
  EXPECT_EQ(Mp3Enc_PathFromUninstall("C:\\a\\b.exe", tiny, sizeof tiny), 0) << "does not fit";
}

TEST(Mp3Names, OutputFileNamesStayInTheirFolder) {
  struct Case {
    const char *name;
    int safe;
  } cases[] = {
      {"BGM01.MP3", 1}, {"\x83\x5C.MP3", 1},  // ソ: its 0x5C is a trail byte
      {"A\\B.MP3", 0},  {"A/B.MP3", 0},      {"C:X.MP3", 0}, {"..", 0}, {".", 0},
      {"", 0},          {"\x83", 0},         {"..A.MP3", 1},
      // A lead byte whose next byte is no trail byte: the '/' stays a separator here.
      {"..\x81/..\x81/QQ.MP3", 0}, {"\x81/QQ.MP3", 0}, {"\x81\x7f.MP3", 0},
      {"\x82\xa0.MP3", 1},  // a whole double-byte character
  };
  for (const Case &c : cases) EXPECT_EQ(Conv_SafeFileName(c.name), c.safe) << c.name;
}

// ---- The music pass ---------------------------------------------------------------------

TEST_F(Mp3Test, MusicPassWritesUpperCasedFilesAndSkipsPathsAndRepeats) {
  std::string install = dir + "install/", out = dir + "out/";
  std::vector<uint8_t> wpn = MakeWpn(Sine(11025, 300, 9000), 22050);
  std::vector<uint8_t> other = MakeWpn(Sine(2000, 300, 9000), 22050);
  ASSERT_EQ(WriteArchive(install, 2,
                         {{"bgm01.wpn", wpn},
                          {"readme.txt", {1, 2}},
                          {"sub\\x.wpn", wpn},
                          {"sub/y.wpn", wpn},
                          {"c:z.wpn", wpn},
                          {"bgm02.WPN", wpn},
                          {"BGM01.WPN", other}}),
            7);
  BoxCapture boxes;
  g_conv.skipped = g_conv.notes = 0;
  ASSERT_EQ(Conv_BgmPass(0), 1);
  EXPECT_EQ(g_conv.progress_done, 7);
  std::vector<std::string> files;
  for (auto &e : std::filesystem::recursive_directory_iterator(dir.path))
    if (e.is_regular_file() && e.path().extension() == ".MP3")
      files.push_back(std::filesystem::relative(e.path(), out).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"BGM/BGM01.MP3", "BGM/BGM02.MP3"}));
  // Three names that would leave the folder and one that repeats BGM01 are left out, noted on
  // the status line (not in boxes) and counted; the first BGM01 is the one kept.
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(g_conv.skipped, 4);
  EXPECT_EQ(g_conv.notes, 4);
  Decoded d = DecodeWithMpg123(out + "BGM/BGM01.MP3", dir + "bgm01.wav");
  EXPECT_EQ(d.rate, 22050);
  EXPECT_GE(d.samples.size(), 11025u);
  // Nothing but the two music files is left in the folder (no temporary files).
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(out + "BGM")) entries += e.exists();
  EXPECT_EQ(entries, 2);
}

TEST_F(Mp3Test, MusicPassFailuresStopTheRun) {
  std::string install = dir + "install/", out = dir + "out/";
  std::vector<uint8_t> wpn = MakeWpn(Sine(2000, 300, 9000), 22050);
  {
    std::vector<uint8_t> bad = wpn;
    bad.resize(20);
    ASSERT_EQ(WriteArchive(install, 2, {{"a.wpn", wpn}, {"bad.wpn", bad}, {"c.wpn", wpn}}), 3);
    BoxCapture boxes;
    EXPECT_EQ(Conv_BgmPass(0), 0);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "BAD.WPN のPCM変換に失敗しました.");
    EXPECT_TRUE(FileExists(out + "BGM/A.MP3")) << "a file already written stays";
    EXPECT_FALSE(FileExists(out + "BGM/C.MP3"));
  }
  {
    std::filesystem::remove_all(out + "BGM");
    FILE *f = fopen((out + "BGM").c_str(), "wb");  // a file where the folder should be
    fclose(f);
    ASSERT_EQ(WriteArchive(install, 2, {{"a.wpn", wpn}}), 1);
    BoxCapture boxes;
    EXPECT_EQ(Conv_BgmPass(0), 0);
    // The file by its whole path, and the system's reason.
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"ファイル " + out + "BGM/A.MP3 の作成に失敗しました.\n(" +
                                                    strerror(ENOTDIR) + ")"});
  }
  {
    ASSERT_EQ(WriteArchive(install, 2, {{"a.wpn", wpn}}), 1);
    g_conv.entry_count[2] = 2;
    std::filesystem::remove(out + "BGM");
    BoxCapture boxes;
    EXPECT_EQ(Conv_BgmPass(0), 0);
    EXPECT_EQ(boxes.texts,
              std::vector<std::string>{"KOVRAX02.WBP を処理中にエラーが発生しました."});
  }
}

}  // namespace
