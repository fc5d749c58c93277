// tovan-movie as authors run it: PNG frames and a sound into a movie file that the player's
// playback accepts, --info on the result, and clear failures for unusable input.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/plat.h"
#include "player/movie/movie.h"
#include "tests/movie/movie_support.h"

namespace {

// Uses libpng's simplified API, which needs the struct zeroed and its version set first. The row
// stride of 0 means tightly packed rows, w x 3 bytes each, which is how Rgb stores its pixels.
bool WritePng(const std::string &path, const Rgb &pic) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)pic.w;
  img.height = (png_uint_32)pic.h;
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path.c_str(), 0, pic.px.data(), 0, nullptr) != 0;
}

// Runs the tool with args; its output (both streams) into *out. Returns the exit code.
int RunTool(const std::string &dir, const std::string &args, std::string *out) {
  // Each run overwrites the same log, so *out holds the output of this run alone. The path is
  // formed by plain joining, so dir must end with '/'.
  std::string log = dir + "tool.log";
  // args goes to the shell as it stands: callers put single quotes around the paths in it.
  std::string cmd = std::string(TOVAN_BIN) + "/tovan-movie " + args + " >'" + log + "' 2>&1";
  int rc = system(cmd.c_str());
  out->clear();
  if (FILE *f = fopen(log.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
  }
  // system() returns -1 when no child could be started; otherwise the exit code has to be taken
  // out of the wait status.
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

// A missing file and an empty one both give an empty vector; the check that a refused run left no
// file relies on this.
std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> d;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) d.push_back((uint8_t)c);
    fclose(f);
  }
  return d;
}

// Little-endian read; the caller makes sure that at + 3 is inside d. The top byte is widened
// before the shift because a value from 0x80 up would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t> &d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

class ToolTest : public ::testing::Test {
 protected:
  std::string dir, out;
  void SetUp() override {
    dir = Tmp_Dir("tool");
    ASSERT_FALSE(dir.empty());
    for (int i = 0; i < 3; i++) ASSERT_TRUE(WritePng(dir + "f" + std::to_string(i) + ".png", Pic_Scene(320, 240, i)));
    ASSERT_TRUE(WritePng(dir + "small.png", Pic_Scene(160, 120, 0)));
    ASSERT_TRUE(Tmp_Write(dir + "tone.wav", Wav_Tone(440, 300)));
    ASSERT_TRUE(Tmp_Write(dir + "text.wav", std::vector<uint8_t>(100, 'x')));
  }
  // Also runs after a failed ASSERT, which may leave a movie open and the process-wide clock
  // virtual. On failure the folder stays, with tool.log and the movie for inspection.
  void TearDown() override {
    Movie_Close();
    Jpg_Free();
    Plat_UseVirtualClock(0);
    if (!HasFailure()) Tmp_Remove(dir);
  }
  std::string Frames() { return "'" + dir + "f0.png' '" + dir + "f1.png' '" + dir + "f2.png'"; }
};

TEST_F(ToolTest, MakesMoviesThePlayerPlays) {
  struct {
    const char *args;
    // Expected header fields: a whole rate is stored as it is, a fractional one in thousandths
    // (29.97 becomes 29970).
    int type, rate;
  } cases[] = {
      {"--type 1 --rate 15", 1, 15},
      {"--type 3 --rate 29.97 --tables-once", 3, 29970},
      {"--type 4 --rate 12 --quality 60 --threshold 4", 4, 12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    std::string movie = dir + "CLIP.DMV";
    ASSERT_EQ(RunTool(dir, std::string(c.args) + " --sound '" + dir + "tone.wav' -o '" + movie + "' " + Frames(), &out), 0) << out;
    std::vector<uint8_t> d = ReadAll(movie);
    ASSERT_GE(d.size(), 48u);
    EXPECT_EQ(Le32(d, 4), (uint32_t)c.type);
    EXPECT_EQ(Le32(d, 8), 3u);
    EXPECT_EQ(Le32(d, 12), (uint32_t)c.rate);
    std::vector<uint8_t> wav = Wav_Tone(440, 300);
    ASSERT_EQ(Le32(d, 28), wav.size());
    EXPECT_EQ(0, memcmp(&d[Le32(d, 24)], wav.data(), wav.size())) << "the sound goes in as it is";

    ASSERT_EQ(RunTool(dir, "--info '" + movie + "'", &out), 0) << out;
    EXPECT_NE(out.find("every frame decodes"), std::string::npos) << out;
    EXPECT_NE(out.find("(wav)"), std::string::npos) << out;

    // The clock is set before opening because the movie counts its time from there; ms below is
    // then the elapsed time.
    Plat_UseVirtualClock(1);
    Plat_SetClock(100);
    ASSERT_TRUE(Movie_Open(movie.c_str()));
    Screen s;
    FrameTarget t = s.Target();
    int r = 0, shown = 0;
    // Steps of 10 ms are shorter than any frame period here, so no frame is dropped: at 29.97 the
    // frames fall due at 0, 34 and 67 ms and show at 0, 40 and 70.
    for (uint32_t ms = 0; ms < 1000 && r >= 0; ms += 10) {
      Plat_SetClock(100 + ms);
      r = Movie_ShowFrame(&t);
      // The last frame returns -1, not 1, so counting every nonzero result gives 1, 1, -1: three
      // frames.
      shown += r != 0;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(shown, 3);
    Movie_Close();
  }
}

TEST_F(ToolTest, RefusesUnusableInputWithAMessage) {
  struct {
    const char *name;
    std::string args;
    const char *says;
  } cases[] = {
      {"wrong frame size", "-o '" + dir + "X.DMV' '" + dir + "small.png'", "320 x 240"},
      {"not a PNG", "-o '" + dir + "X.DMV' '" + dir + "tone.wav'", "not a readable PNG"},
      {"not a sound", "--sound '" + dir + "text.wav' -o '" + dir + "X.DMV' " + Frames(), "neither a WAV nor an MP3"},
      {"unknown type", "--type 2 -o '" + dir + "X.DMV' " + Frames(), "--type"},
      {"rate below 1", "--rate 0.5 -o '" + dir + "X.DMV' " + Frames(), "frame rate"},
      {"no output", Frames(), "usage"},
      {"unknown option", "--speed 3 " + Frames(), "unknown option"},
  };
  for (const auto &c : cases) {
    EXPECT_NE(RunTool(dir, c.args, &out), 0) << c.name;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.name << ": " << out;
  }
  // All the cases with -o name the same X.DMV, so one look after the loop covers them all.
  EXPECT_FALSE(ReadAll(dir + "X.DMV").size()) << "nothing is written on failure";
  EXPECT_EQ(RunTool(dir, "--help", &out), 0);
  EXPECT_NE(out.find("--type"), std::string::npos);

  // --info finds a frame that does not decode.
  std::string movie = dir + "CLIP.DMV";
  ASSERT_EQ(RunTool(dir, "-o '" + movie + "' " + Frames(), &out), 0) << out;
  std::vector<uint8_t> d = ReadAll(movie);
  // The frame offset table starts at byte 32 with 4 bytes per entry, so 32 + 4 holds the file
  // offset of frame 1.
  d[Le32(d, 32 + 4)] = 0;  // frame 1 loses its start-of-image marker
  d[Le32(d, 32 + 4) + 1] = 0;
  ASSERT_TRUE(Tmp_Write(movie, d));
  EXPECT_NE(RunTool(dir, "--info '" + movie + "'", &out), 0);
  EXPECT_NE(out.find("frame 1: refused"), std::string::npos) << out;
}

}  // namespace
