// The player's SDL window on a real X server (Xvfb started here, with and without a window
// manager), driven by real input events from xdotool and looked at through the X server: the
// picture refits at a whole scale when the window is resized, fullscreen and back keep the
// whole picture and the window size, Ctrl skips while held, a key without a meaning stops a
// skip, and two screenshots within a second are two files. The window as seen at its sizes is
// kept in desktop-shots/ of the build folder.
#include "tests/shell/desktop_fixture.h"

namespace {

const int kScreenW = 1280, kScreenH = 1024;

TEST_F(DesktopFixture, WithoutWindowManager) {
  StartPlayer("--scale 2");
  if (HasFatalFailure()) return;
  ResizeAndFullscreen("no-wm");
  if (HasFatalFailure()) return;

  // Ctrl held skips; letting go stops at once, and the page waits again.
  ASSERT_TRUE(Resting()) << "the first page does not wait";
  Aim();
  Xdo("keydown ctrl");
  EXPECT_TRUE(Skipping(3000)) << "holding Ctrl does not skip";
  Xdo("keyup ctrl");
  EXPECT_TRUE(WaitFor([&] { return Resting(); }, 3000)) << "letting Ctrl go does not stop";

  // The handheld's left key starts a skip that runs on after its release; a key without a
  // meaning (Q) stops it.
  Xdo("key Left");
  EXPECT_TRUE(Skipping(3000)) << "the left key does not skip";
  Xdo("key q");
  EXPECT_TRUE(WaitFor([&] { return Resting(); }, 3000)) << "an unmapped key does not stop a skip";

  // Two screenshots within a second are two files, and stderr says where.
  Xdo("key F12 F12");
  std::string shots = dir + "pictures/tovan/";
  // Whole files only: a temporary file of the one being written does not count.
  ASSERT_TRUE(WaitFor([&] { return Sh("ls " + shots + " 2>/dev/null | grep -c 'png$'") == "2\n"; },
                      5000))
      << Sh("ls -l " + shots) << Stderr();
  // Within one second the second shot takes the next number (a slow run may cross a second).
  std::string names = Sh("ls " + shots);
  std::string first = names.substr(0, names.find('\n'));
  std::string second = names.substr(first.size() + 1, names.find('\n', first.size() + 1) - first.size() - 1);
  std::string stem = first.substr(0, first.rfind('-'));
  if (second.compare(0, stem.size() + 1, stem + "-") == 0) {
    EXPECT_EQ(first, stem + "-1.png") << names;
    EXPECT_EQ(second, stem + "-2.png") << names;
  } else {
    EXPECT_NE(first.find("-1.png"), std::string::npos) << names;
    EXPECT_NE(second.find("-1.png"), std::string::npos) << names;
  }
  EXPECT_NE(Stderr().find("screenshot saved as " + shots + "tovan-"), std::string::npos) << Stderr();

  // The window's size is remembered for the next start.
  EXPECT_EQ(StopPlayer(), 0) << Stderr();
  std::ifstream conf(dir + "config/tovan/player.conf");
  std::stringstream text;
  text << conf.rdbuf();
  EXPECT_NE(text.str().find("window_width = 1000"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("window_height = 800"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("fullscreen = 0"), std::string::npos) << text.str();
  StartPlayer("");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SizeIs(1000, 800));
  ExpectWholePicture(Grab(), 3, "the remembered size");
}

// A hundred presses of F12 within about a second give a hundred screenshots, each a whole
// picture under a name of its own, and the game answers meanwhile: Enter pressed in the middle
// of the burst turns the page.
TEST_F(DesktopFixture, HundredScreenshotsInASecond) {
  StartPlayer("--scale 1");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Resting()) << "the first page does not wait";
  int page = PageShown();
  std::string keys;
  for (int i = 0; i < 100; i++) keys += i == 50 ? "Return F12 " : "F12 ";
  Aim();
  Xdo("key --delay 8 " + keys);
  EXPECT_TRUE(WaitFor([&] { int p = PageShown(); return p >= 0 && p != page; }, 3000))
      << "Enter within the burst did not turn the page";
  std::string shots = dir + "pictures/tovan/";
  // Every name holds a whole picture once its writer is done with it.
  auto whole = [&] {
    std::string names = Sh("ls " + shots + " 2>/dev/null");
    std::istringstream in(names);
    std::string name;
    int count = 0;
    while (std::getline(in, name)) {
      png_image img = {};
      img.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_file(&img, (shots + name).c_str())) return -1;
      bool ok = img.width == 320 && img.height == 240;
      png_image_free(&img);
      if (!ok) return -1;
      count++;
    }
    return count;
  };
  EXPECT_TRUE(WaitFor([&] { return whole() == 100; }, 10000))
      << Sh("ls -l " + shots + " | head -5; ls " + shots + " | wc -l") << Stderr();
  EXPECT_EQ(Sh("ls " + shots + " | grep -vc '^tovan-[0-9]\\{8\\}-[0-9]\\{6\\}-[0-9]*\\.png$'"), "0\n")
      << Sh("ls " + shots);
}

TEST_F(DesktopFixture, WithWindowManager) {
  StartWindowManager();
  if (IsSkipped() || HasFatalFailure()) return;
  StartPlayer("--scale 2");
  if (HasFatalFailure()) return;
  ResizeAndFullscreen("openbox");
  if (HasFatalFailure()) return;
  EXPECT_EQ(StopPlayer(), 0) << Stderr();
}

// Alt+F4 under a window manager during a game asks, as the menu's quit does: the box shows in
// the middle of the picture and the player goes on; B (Escape) answers no and the page is
// back; the second time はい ends the player within a second, keeping the place.
TEST_F(DesktopFixture, WindowCloseAsksDuringAGame) {
  StartWindowManager();
  if (IsSkipped() || HasFatalFailure()) return;
  StartPlayer("--scale 3");
  if (HasFatalFailure()) return;
  int page = PageShown();
  ASSERT_GE(page, 0);
  auto box_shown = [&] {
    Capture c = Grab();
    int s = FitScale(c);
    if (s < 1) return false;
    // Inside the box's frame, left of its texts: the menus' face colour.
    return c.At((c.w - 320 * s) / 2 + 90 * s + 1, (c.h - 240 * s) / 2 + 100 * s + 1) == Rgb888(0xC618);
  };
  Aim();
  Xdo("key --window " + std::to_string(win) + " alt+F4");
  // A window manager that has not yet given the window the keyboard loses the first press: it
  // is pressed once more if no question came within seven seconds.
  if (!WaitFor(box_shown, 7000) && waitpid(player, nullptr, WNOHANG) == 0) {
    Aim();
    Xdo("key --window " + std::to_string(win) + " alt+F4");
  }
  ASSERT_TRUE(WaitFor(box_shown, 15000)) << "no question\n" << Stderr();
  EXPECT_EQ(waitpid(player, nullptr, WNOHANG), 0) << "the player ended without asking";
  Keep(Grab(), "close-asks");
  Xdo("key Escape");
  EXPECT_TRUE(WaitFor([&] { return !box_shown() && PageShown() == page; }, 15000)) << "no is not playing on";
  Xdo("key --window " + std::to_string(win) + " alt+F4");
  ASSERT_TRUE(WaitFor(box_shown, 15000));
  Xdo("key Down Return");
  auto asked = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 5000));
  player = -1;
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), 1.0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Stderr();
  struct stat st;
  EXPECT_EQ(stat((dir + "tovan.asv").c_str(), &st), 0) << "the place is kept";
}

// SIGTERM and SIGINT at many moments of start-up, play and shutdown, each on a fresh X server
// whose window manager has only just announced itself (the moment at which it may drop the
// first map request): the player ends within a second every time and its save file is whole.
// Two signals close together end it too.
TEST_F(DesktopFixture, SignalsEndThePlayerWithinASecondAtAnyMoment) {
  if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
  struct Moment {
    int after_ms;      // after the start, or after the page is shown (< 0: -after_ms)
    bool twice;
  };
  const Moment moments[] = {{0, false},   {30, false},  {90, false},   {180, false},
                            {300, false}, {500, false}, {800, false},  {1300, false},
                            {-1, false},  {-400, false}, {-1, true}};
  int run = 0, late = 0;
  for (int sig : {SIGTERM, SIGINT})
    for (const Moment &m : moments) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " at " + std::to_string(m.after_ms) +
                   (m.twice ? " twice" : "") + " (run " + std::to_string(run++) + ")");
      StopX();
      StartXvfb();
      StartWindowManager(false);
      if (HasFatalFailure()) return;
      SpawnPlayer("");
      ASSERT_GT(player, 0);
      if (m.after_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m.after_ms));
      } else {
        ASSERT_TRUE(WaitFor([&] {
          std::string id = Sh("xdotool search --onlyvisible --name '^Tovan$' 2>/dev/null | head -1");
          win = (Window)strtoul(id.c_str(), nullptr, 10);
          return win != 0 && PageShown() >= 0;
        }, 10000)) << "no page shown: the window was never mapped\n" << Stderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(-m.after_ms));
      }
      auto sent = std::chrono::steady_clock::now();
      kill(player, sig);
      if (m.twice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        kill(player, sig);
      }
      int status = 0;
      bool done = WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 3000);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
      if (!done) {
        std::string stack = Sh("gdb -p " + std::to_string(player) +
                               " -batch -ex bt 2>/dev/null | grep '^#' | head -12");
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
        player = -1;
        FAIL() << "the player hangs on the signal:\n" << stack << Stderr();
      }
      player = -1;
      // Within a second; a loaded machine's scheduler may hold the odd run back, which is
      // counted and allowed twice (a player that waits on something is late every time).
      if (took >= 1.0) late++;
      EXPECT_LT(took, 3.0);
      // Ended by the loop (status 0) or, before the player could take the signal or at the
      // second one, by the signal itself.
      EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                  (WIFSIGNALED(status) && WTERMSIG(status) == sig))
          << status << "\n" << Stderr();
      struct stat st;
      if (stat((dir + "tovan.sav").c_str(), &st) == 0) {
        EXPECT_EQ(st.st_size, SAVE_FILE_SIZE);
      }
      // A second signal may end it inside a write, whose temporary the next start that gets
      // as far as the save folder removes; a player that ended the ordinary way leaves none.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXPECT_EQ(Sh("ls " + dir + " | grep -c '\\.[A-Za-z0-9]\\{6\\}$'"), "0\n") << Sh("ls " + dir);
      }
    }
  EXPECT_LE(late, 2) << "runs that took a second or more to end";
}

// Down held in the system menu moves on at the X server's own key repeat, down to the last
// entry (ゲーム終了, with no wrap); a short press moves one entry only.
TEST_F(DesktopFixture, HeldDownRepeatsInTheMenu) {
  StartPlayer("--scale 2");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Resting()) << "the first page does not wait";
  Aim();
  // The root menu opens at (0, 18); its last entry spans rows 91..102 of it, and its tick
  // column (x 2..7) shows the highlight colour when the entry is highlighted.
  auto last_lit = [&] {
    Capture c = Grab();
    int s = FitScale(c), ox = (c.w - 320 * s) / 2, oy = (c.h - 240 * s) / 2;
    return s >= 1 && c.At(ox + 4 * s, oy + (18 + 96) * s) == Rgb888(0x7BFF);
  };
  for (int held : {0, 1}) {
    Xdo("key Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (held) {
      Xdo("keydown Down");
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // past the repeat delay
      Xdo("keyup Down");
    } else {
      Xdo("key Down");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (held) {
      EXPECT_TRUE(WaitFor(last_lit, 2000)) << "holding Down did not move on to the last entry";
    } else {
      EXPECT_FALSE(last_lit()) << "one press moved further than one entry";
    }
    Keep(Grab(), held ? "menu-down-held" : "menu-down-pressed");
    Xdo("key Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

// A scale larger than the screen allows is reduced to the largest that fits.
TEST_F(DesktopFixture, ScaleLargerThanTheScreenIsReduced) {
  StartPlayer("--scale 5");
  if (HasFatalFailure()) return;
  int w, h;
  WindowSize(&w, &h);
  EXPECT_LE(w, kScreenW);
  EXPECT_LE(h, kScreenH);
  ExpectWholePicture(Grab(), 4, "--scale 5");
  EXPECT_NE(Stderr().find("does not fit the screen; using scale 4"), std::string::npos) << Stderr();
}

// A first run from the desktop menu: no game anywhere and no --game. The box says the data
// must be converted first and offers the converter, which its default button starts (the
// converter is found beside the player); stderr keeps where the player looked, and no lock
// file is left in the current folder.
TEST_F(DesktopFixture, FirstRunBoxOpensTheConverter) {
  std::string empty = dir + "empty/";
  ASSERT_EQ(system(("mkdir -p " + empty + " " + dir + "home").c_str()), 0);
  player = fork();
  if (player == 0) {
    setpgid(0, 0);  // a group of its own, which StopPlayer ends whole
    if (chdir(empty.c_str()) != 0) _exit(126);
    setenv("HOME", (dir + "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    setenv("TOVAN_REGISTRY", (dir + "no-registry").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    std::string supp = std::string(TOVAN_SOURCE) + "/tests/shell/lsan_sdl.supp";
    setenv("LSAN_OPTIONS", ("suppressions=" + supp).c_str(), 1);
    freopen(err_path.c_str(), "w", stderr);
    std::string bin = std::string(TOVAN_BIN) + "/player";
    execl(bin.c_str(), bin.c_str(), (char *)nullptr);
    _exit(127);
  }
  ASSERT_GT(player, 0);
  std::string box;
  ASSERT_TRUE(WaitFor([&] {
    // SDL names its box in a property type xdotool does not read; xwininfo shows it.
    box = Sh("xwininfo -root -tree 2>/dev/null | grep '\"はじめに\"' | awk '{print $1}' | head -1");
    return !box.empty();
  }, 10000)) << "no first-run box\n" << Stderr();
  EXPECT_NE(Stderr().find("ゲームのデータがまだありません."), std::string::npos) << Stderr();
  EXPECT_NE(Stderr().find("No game found: tovan.dat is in none of " + empty), std::string::npos)
      << Stderr();
  // Its first button (the two stand centred at the bottom, "コンバータを開く" on the left) opens
  // the converter; the player then ends.
  std::string geo = Sh("xdotool getwindowgeometry --shell " + box);
  auto field = [&](const char *name) {
    size_t at = geo.find(std::string(name) + "=");
    return at == std::string::npos ? 0 : atoi(geo.c_str() + at + strlen(name) + 1);
  };
  int bx = field("X"), by = field("Y"), bw = field("WIDTH"), bh = field("HEIGHT");
  ASSERT_GT(bw, 200) << geo;
  Sh("xdotool mousemove " + std::to_string(bx + bw / 2 - 80) + " " + std::to_string(by + bh - 30) +
     " click 1");
  const std::string title = "\"「ろなきぃヤンボル とばんぬ」データコンバータ Ver.1.00\"";
  std::string conv;
  ASSERT_TRUE(WaitFor([&] {
    conv = Sh("xwininfo -root -tree 2>/dev/null | grep '" + title + "' | awk '{print $1}' | head -1");
    return !conv.empty();
  }, 15000)) << "the converter did not open\n" << Stderr();
  int status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(player, &status, WNOHANG) == player; }, 10000));
  kill(-player, SIGKILL);  // nothing of the player's group stays behind
  player = -1;
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  Sh("xdotool windowkill " + conv + " 2>/dev/null");
  EXPECT_EQ(Sh("ls -A " + empty), "") << "left in the current folder";
}

}  // namespace

// Docks group a window with its launcher by WM_CLASS: both programs' windows carry the class
// their desktop entries name in StartupWMClass.
TEST_F(DesktopFixture, WindowClassesMatchTheDesktopEntries) {
  auto entry_class = [](const std::string &file) {
    std::ifstream f(std::string(TOVAN_SOURCE) + "/dist/" + file);
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("StartupWMClass=", 0) == 0) return line.substr(15);
    return std::string();
  };
  auto class_of = [&](Window w) {
    XClassHint hint = {};
    std::string both;
    if (XGetClassHint(x, w, &hint)) {
      both = std::string(hint.res_name) + "/" + hint.res_class;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    return both;
  };
  StartPlayer("--scale 1");
  if (HasFatalFailure()) return;
  std::string player_class = entry_class("tovan-player.desktop");
  ASSERT_FALSE(player_class.empty()) << "no StartupWMClass in tovan-player.desktop";
  EXPECT_EQ(class_of(win), player_class + "/" + player_class);

#ifndef TOVAN_TEST_CONVERTER_WINDOW
  return;  // the converter is built without its window
#endif
  std::string converter_class = entry_class("tovan-converter.desktop");
  ASSERT_FALSE(converter_class.empty()) << "no StartupWMClass in tovan-converter.desktop";
  pid_t conv = fork();
  if (conv == 0) {
    freopen("/dev/null", "w", stderr);
    std::string bin = std::string(TOVAN_BIN) + "/converter";
    execl(bin.c_str(), "converter", (char *)nullptr);
    _exit(127);
  }
  ASSERT_GT(conv, 0);
  // The converter's dialog (GTK keeps a hidden leader window of its own beside it).
  Window dialog = 0;
  EXPECT_TRUE(WaitFor([&] {
    std::string ids = Sh("xdotool search --onlyvisible --class '^" + converter_class + "$' 2>/dev/null");
    dialog = (Window)strtoul(ids.c_str(), nullptr, 10);
    return dialog != 0;
  }, 10000)) << "no converter window";
  if (dialog) {
    EXPECT_EQ(class_of(dialog), converter_class + "/" + converter_class);
  }
  kill(conv, SIGTERM);
  waitpid(conv, nullptr, 0);
}
