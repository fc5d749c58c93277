// Host settings file: defaults, reading back what was saved, and damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "player/system/hostconf.h"

struct ConfDir {
  std::string dir;
  ConfDir() {
    char tmpl[] = "/tmp/tovan_conf_XXXXXX";
    dir = mkdtemp(tmpl);
    HostConf_SetPath((dir + "/sub/player.conf").c_str());
  }
  ~ConfDir() {
    HostConf_SetPath(nullptr);
    HostConf_Reset();
    system(("rm -rf '" + dir + "'").c_str());
  }
  void Write(const std::string &text) {
    system(("mkdir -p '" + dir + "/sub'").c_str());
    FILE *f = fopen((dir + "/sub/player.conf").c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
};

TEST(HostConf, MissingFileGivesDefaultsAndSavedValuesComeBack) {
  ConfDir d;
  HostConf_Load();
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_AUTO_PAUSE_MS), 2000);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_AUTO_PAUSE_PER_CHAR_MS), 100);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_CONFIRM_QUIT), 1);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 0);
  EXPECT_STREQ(HostConf_Get(HOSTCONF_AUDIO_DEVICE), "");

  EXPECT_TRUE(HostConf_SetInt(HOSTCONF_SCALE, 4));
  EXPECT_TRUE(HostConf_SetInt(HOSTCONF_FULLSCREEN, 7));  // clamped to 1
  EXPECT_TRUE(HostConf_Set(HOSTCONF_AUDIO_DEVICE, "USB Audio = front\nrest"));
  EXPECT_FALSE(HostConf_Set("no_such_key", "1"));
  ASSERT_TRUE(HostConf_Save());  // makes the missing folder too
  HostConf_Reset();
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 0);
  HostConf_Load();
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 4);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_FULLSCREEN), 1);
  EXPECT_STREQ(HostConf_Get(HOSTCONF_AUDIO_DEVICE), "USB Audio = front");
}

TEST(HostConf, DamagedLinesKeepTheirDefaultsAndTheRestIsRead) {
  ConfDir d;
  std::string text =
      "# comment\n\n"
      "scale = 3\n"
      "fullscreen = yes\n"            // not a number
      "auto_pause_ms = 999999999\n"   // out of range
      "confirm_quit=0\r\n"            // no spaces, CRLF
      "mystery = 1\n"                 // unknown key
      "no equals sign\n" +
      std::string("auto_pause_per_char_ms = 5\0 junk\n", 33) +  // zero byte
      "window_width = " + std::string(3000, '9') + "\n"          // longer than a line
      "window_height = 480";                                     // no final newline
  d.Write(text);
  testing::internal::CaptureStderr();
  HostConf_Load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 3);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_FULLSCREEN), 0);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_AUTO_PAUSE_MS), 2000);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_CONFIRM_QUIT), 0);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_AUTO_PAUSE_PER_CHAR_MS), 100);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_WINDOW_WIDTH), 0);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_WINDOW_HEIGHT), 480);
  // One line on stderr for the whole file.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("6 lines ignored"), std::string::npos) << err;
}

// The screen's settings take only the values they name: a scale mode by its name, a rotation
// in quarter turns; anything else keeps the default.
TEST(HostConf, ScaleModeAndRotationTakeOnlyTheirValues) {
  struct Case {
    const char *line;
    const char *mode;
    int rotate;
  };
  const Case cases[] = {
      {"scale_mode = fit\nrotate = 90\n", "fit", 90},
      {"scale_mode = stretch\nrotate = 270\n", "stretch", 270},
      {"scale_mode = integer\nrotate = 180\n", "integer", 180},
      {"scale_mode = Fit\nrotate = 45\n", "integer", 0},
      {"scale_mode = \nrotate = 360\n", "integer", 0},
      {"scale_mode = fitx\nrotate = -90\n", "integer", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ConfDir d;
    d.Write(c.line);
    testing::internal::CaptureStderr();
    HostConf_Load();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(HostConf_Get(HOSTCONF_SCALE_MODE), c.mode);
    EXPECT_EQ(HostConf_GetInt(HOSTCONF_ROTATE), c.rotate);
  }
  ConfDir d;
  EXPECT_FALSE(HostConf_Set(HOSTCONF_SCALE_MODE, "sideways"));
  EXPECT_TRUE(HostConf_Set(HOSTCONF_SCALE_MODE, "stretch"));
  EXPECT_TRUE(HostConf_SetInt(HOSTCONF_ROTATE, 100));  // a whole quarter turn, below
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_ROTATE), 90);
  ASSERT_TRUE(HostConf_Save());
  HostConf_Load();
  EXPECT_STREQ(HostConf_Get(HOSTCONF_SCALE_MODE), "stretch");
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_ROTATE), 90);
}
