// Host settings file: defaults, reading back what was saved, and damaged files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "tests/common/test_env.h"
#include "player/system/hostconf.h"

struct ConfDir {
  std::string dir;
  ConfDir() {
    dir = TestMkdtemp("tovan_conf_");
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
      "fullscreen = maybe\n"          // neither a number nor on / off
      "auto_pause_ms = 999999999\n"   // out of range
      "confirm_quit=0\r\n"            // no spaces, CRLF
      "mystery = 1\n"                 // unknown key
      "pad_layout = sega\n"           // not one of its words
      "pad_confirm = b, x\n"          // lists of the input actions are text
      "pause_in_background = 0\n"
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
  EXPECT_STREQ(HostConf_Get(HOSTCONF_PAD_LAYOUT), "xbox");
  EXPECT_STREQ(HostConf_Get("pad_confirm"), "b, x");
  EXPECT_STREQ(HostConf_Get("key_confirm"), "Return, Keypad Enter, Space, Z");
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_PAUSE_IN_BACKGROUND), 0);
  EXPECT_FALSE(HostConf_Set(HOSTCONF_PAD_LAYOUT, "snes"));
  EXPECT_TRUE(HostConf_Set(HOSTCONF_PAD_LAYOUT, "nintendo"));
  EXPECT_STREQ(HostConf_Get(HOSTCONF_PAD_LAYOUT), "nintendo");
  // One line on stderr for the whole file.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("7 lines ignored"), std::string::npos) << err;
}

// What stands at the settings file's name may be no settings file at all: a FIFO or a link to
// a device gives the defaults at once with one line on stderr, and the next save puts a real
// file there; a file that cannot be read (here a link loop, which stops root too) gives the
// defaults with its line and is left alone by saving.
TEST(HostConf, HostileOrUnreadableFilesGiveTheDefaultsWithOneLine) {
  struct Case {
    const char *what;
    std::string (*make)(const std::string &path);
    const char *message;
    bool saved;
  } cases[] = {
      {"fifo", [](const std::string &p) { return std::to_string(mkfifo(p.c_str(), 0600)); },
       "not a regular file", true},
      {"zero", [](const std::string &p) { return std::to_string(symlink("/dev/zero", p.c_str())); },
       "not a regular file", true},
      {"urandom",
       [](const std::string &p) { return std::to_string(symlink("/dev/urandom", p.c_str())); },
       "not a regular file", true},
      {"loop", [](const std::string &p) { return std::to_string(symlink(p.c_str(), p.c_str())); },
       "symbolic links", false},
  };
  for (const Case &c : cases) {
    ConfDir d;
    d.Write("");
    std::string path = d.dir + "/sub/player.conf";
    unlink(path.c_str());
    ASSERT_EQ(c.make(path), "0") << c.what;
    testing::internal::CaptureStderr();
    HostConf_Load();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_NE(err.find(path + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(HostConf_GetInt(HOSTCONF_AUTO_PAUSE_MS), 2000);
    HostConf_SetInt(HOSTCONF_SCALE, 5);
    EXPECT_EQ(HostConf_Save(), c.saved ? 1 : 0) << c.what;
    struct stat sb;
    ASSERT_EQ(lstat(path.c_str(), &sb), 0);
    EXPECT_EQ(S_ISREG(sb.st_mode), c.saved) << c.what;
    if (c.saved) {
      HostConf_Load();
      EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 5) << c.what;
    }
  }
}

TEST(HostConf, ByteOrderMarkDoesNotHideTheFirstLine) {
  ConfDir d;
  d.Write("\xEF\xBB\xBFscale = 2\nfullscreen = 1\n");
  testing::internal::CaptureStderr();
  HostConf_Load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 2);
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_FULLSCREEN), 1);
}

// A player.conf linked to a file of the user's elsewhere (a managed dotfile) is replaced at the
// file it leads to and stays a link; a link to a file that is not a regular file of the user's
// is replaced by a file of its own, the other end untouched.
TEST(HostConf, LinkToTheUsersOwnFileIsWrittenAtItsTarget) {
  ConfDir d;
  d.Write("");
  std::string path = d.dir + "/sub/player.conf", kept = d.dir + "/dotfiles/player.conf";
  ASSERT_EQ(system(("mkdir -p '" + d.dir + "/dotfiles'").c_str()), 0);
  FILE *f = fopen(kept.c_str(), "wb");
  fputs("scale = 6\n", f);
  fclose(f);
  unlink(path.c_str());
  ASSERT_EQ(symlink("../dotfiles/player.conf", path.c_str()), 0);
  HostConf_Load();
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 6);
  HostConf_SetInt(HOSTCONF_SCALE, 7);
  ASSERT_TRUE(HostConf_Save());
  struct stat sb;
  ASSERT_EQ(lstat(path.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISLNK(sb.st_mode));
  HostConf_Reset();
  HostConf_Load();
  EXPECT_EQ(HostConf_GetInt(HOSTCONF_SCALE), 7);
  f = fopen(kept.c_str(), "rb");
  char text[256] = {};
  fread(text, 1, sizeof text - 1, f);
  fclose(f);
  EXPECT_NE(std::string(text).find("scale = 7"), std::string::npos) << text;
  // No temporary left beside either name.
  for (const char *folder : {"/dotfiles", "/sub"})
    EXPECT_EQ(system(("test \"$(ls -A '" + d.dir + folder + "')\" = player.conf").c_str()), 0);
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
