// The demo game played with a game controller only: a virtual pad attached in-process through
// SDL's virtual joystick, its buttons and axes set while the player runs on a real X server
// (Xvfb started here), its events going through SDL's game-controller layer into the action
// table. Every pad action is pressed and its effect looked for in the player's state; a
// screenshot of each effect is written into the run's folder (kept with TOVAN_KEEP_SHOTS=1 or
// when a test fails).
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/xvfb.h"
#include "platform/gapi.h"
#include "platform/video.h"
#include "player/script/modes.h"
#include "player/shell/input.h"
#include "player/shell/shell.h"
#include "player/system/automode.h"
#include "player/system/backlog.h"
#include "player/system/menu.h"
#include "player/system/notice.h"
#include "tests/demo/demo_shot.h"

namespace {

using demo_shot::Shell;

const std::string kDemo = TOVAN_DEMO;

// One step of a run: when ready() holds, act() runs and the next step waits.
struct Step {
  std::string name;
  std::function<bool()> ready;
  std::function<void()> act;
};

// The run as the pump hook drives it. Process lifetime of the child that runs the player.
struct PadRun {
  std::vector<Step> steps;
  size_t next = 0;
  uint32_t step_start = 0;
  std::string failed;             // the step that waited too long
  SDL_Joystick *stick = nullptr;  // the virtual pad as the test holds it
  int device = -1;
  struct Release {
    uint32_t at;
    int button, axis;  // one of the two, the other -1
  };
  std::vector<Release> releases;
  std::vector<std::pair<uint32_t, uintptr_t>> keys;  // key messages the window received
  WndProc shell_proc = nullptr;
  int closed = 0;
};
PadRun *g_run;

intptr_t Recorder(WndHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WND_KEYDOWN || m == WND_KEYUP) g_run->keys.push_back({m | (uint32_t)lp << 16, wp});
  return g_run->shell_proc(w, m, wp, lp);
}

uint32_t Now() { return SDL_GetTicks(); }

// Where an axis of the virtual pad rests: a trigger at the low end of the joystick's range
// (SDL's mapping spreads that range over the trigger's travel), a stick in the middle.
int16_t Rest(int axis) {
  return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT ? -32768 : 0;
}

void Hook() {
  PadRun &r = *g_run;
  if (!g_main_window || r.closed) return;
  if (!r.shell_proc) r.shell_proc = Wnd_SetProc(g_main_window, Recorder);
  uint32_t now = Now();
  // SDL passes pad events on only to a program with the keyboard focus; without a window
  // manager on this X server nobody gives it, so the run does.
  if (!SDL_GetKeyboardFocus()) {
    SDL_Window *win = nullptr;
    for (uint32_t id = 1; !win && id < 16; id++) win = SDL_GetWindowFromID(id);
    if (win && (SDL_GetWindowFlags(win) & SDL_WINDOW_SHOWN)) SDL_SetWindowInputFocus(win);
  }
  for (size_t i = 0; i < r.releases.size();) {
    const PadRun::Release &x = r.releases[i];
    if ((int32_t)(now - x.at) >= 0) {
      if (x.button >= 0) SDL_JoystickSetVirtualButton(r.stick, x.button, 0);
      else SDL_JoystickSetVirtualAxis(r.stick, x.axis, Rest(x.axis));
      r.releases.erase(r.releases.begin() + (long)i);
    } else {
      i++;
    }
  }
  if (r.next >= r.steps.size() || now - r.step_start > 20000) {
    if (r.next < r.steps.size()) r.failed = r.steps[r.next].name;
    r.closed = 1;
    Wnd_Post(g_main_window, WND_CLOSE, 0, 0);
    return;
  }
  if (getenv("PAD_DEBUG")) fprintf(stderr, "hook %u mode %d step %zu\n", now, g_mode, r.next);
  Step &s = r.steps[r.next];
  if (!r.releases.empty() || !s.ready()) return;
  if (s.act) s.act();
  r.next++;
  r.step_start = now;
}

// A button pressed now and let go after ms.
void Tap(int button, uint32_t ms = 80) {
  SDL_JoystickSetVirtualButton(g_run->stick, button, 1);
  g_run->releases.push_back({Now() + ms, button, -1});
}
void Hold(int button, int down) { SDL_JoystickSetVirtualButton(g_run->stick, button, down ? 1 : 0); }
void Pull(int axis, uint32_t ms) {
  SDL_JoystickSetVirtualAxis(g_run->stick, axis, 32767);
  g_run->releases.push_back({Now() + ms, -1, axis});
}
std::function<bool()> After(uint32_t ms) {
  return [ms] { return Now() - g_run->step_start >= ms; };
}
// How many times the window received this key's release.
int Released(uintptr_t code) {
  int n = 0;
  for (auto &k : g_run->keys) n += k.first == WND_KEYUP && k.second == code;
  return n;
}
int Downs(uintptr_t code) {
  int n = 0;
  for (auto &k : g_run->keys) n += k.first == WND_KEYDOWN && k.second == code;
  return n;
}

class PadDemo : public ::testing::Test {
 protected:
  std::string dir;
  pid_t xvfb = -1;

  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    dir = TestMkdtemp("tovan_pad_");
    ASSERT_FALSE(dir.empty());
    dir += "/";
    ASSERT_EQ(Shell("cp -r '" + kDemo + "/tovan.dat' '" + kDemo + "/tovan.dfn' '" + kDemo +
                    "/tovan.dsn' '" + kDemo + "/tovan.dvc' '" + kDemo + "/BGM' '" + dir + "'"),
              0)
        << "the demo game in " << kDemo << " is not built";
    std::string disp;
    xvfb = TestStartXvfb("1280x1024x24", &disp);
    ASSERT_GT(xvfb, 0) << "Xvfb did not start";
    setenv("DISPLAY", disp.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("XDG_CONFIG_HOME", (dir + "config").c_str(), 1);
    setenv("XDG_PICTURES_DIR", (dir + "pictures").c_str(), 1);
    ASSERT_EQ(Shell("mkdir -p '" + dir + "config/tovan'"), 0);
  }

  void TearDown() override {
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    if (!dir.empty() && !HasFailure() && !getenv("TOVAN_KEEP_SHOTS")) Shell("rm -rf '" + dir + "'");
  }

  void Conf(const std::string &text) {
    FILE *f = fopen((dir + "config/tovan/player.conf").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(("confirm_quit = 0\nauto_pause_ms = 250\nauto_pause_per_char_ms = 0\n" + text).c_str(), f);
    fclose(f);
  }

  void Shot(const std::string &name) {
    std::string path = dir + name + ".png";
    EXPECT_TRUE(Video_SavePng(path.c_str())) << path;
  }

  // Runs the player on the demo with a virtual pad (a game controller by SDL's own mapping of
  // virtual pads: button i is controller button i) and the steps. In a child that ends without
  // exit handlers: SDL and the X libraries keep memory to the end of the process.
  void Play(const std::function<std::vector<Step>()> &make_steps) {
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PadRun run;
      g_run = &run;
      bool ok = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
      SDL_VirtualJoystickDesc d;
      SDL_zero(d);
      d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      d.naxes = SDL_CONTROLLER_AXIS_MAX;
      d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
      d.name = "tovan test pad";
      run.device = ok ? SDL_JoystickAttachVirtualEx(&d) : -1;
      run.stick = run.device >= 0 ? SDL_JoystickOpen(run.device) : nullptr;
      EXPECT_NE(run.stick, nullptr) << SDL_GetError();
      for (int a = 0; run.stick && a < SDL_CONTROLLER_AXIS_MAX; a++)
        SDL_JoystickSetVirtualAxis(run.stick, a, Rest(a));
      if (run.stick) {
        run.steps = make_steps();
        Video_SetPumpHook(Hook);
        std::string game = dir;
        const char *argv[] = {"player", "--game", game.c_str(), "--audio", "null", nullptr};
        int code = Player_Main(5, (char **)argv);
        Video_SetPumpHook(nullptr);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(run.failed, "") << "this step waited in vain";
        EXPECT_EQ(run.next, run.steps.size());
      }
      fflush(stdout);
      _exit(HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the pad run failed";
  }
};

int Pages() { return Backlog_Count(); }

// Shows the first page: the opening movie (where the demo has one) skipped with A, the title's first button taken with
// the d-pad (or the left stick) and A.
std::vector<Step> ToFirstPage(int confirm, bool stick = false) {
  return {
      {"the opening movie, if any", [] { return g_mode == MODE_MOVIE || g_mode == MODE_BUTTONS; },
       [=] {
         if (g_mode == MODE_MOVIE) Tap(confirm);
       }},
      {"the title", [] { return g_mode == MODE_BUTTONS; },
       [=] {
         if (stick) Pull(SDL_CONTROLLER_AXIS_LEFTY, 150);  // the left stick pushed down
         else Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
       }},
      {"the title's first button", After(300), [=] { Tap(confirm); }},
      {"the first page", [] { return g_mode == MODE_PAGE_WAIT && Pages() >= 1; }, nullptr},
  };
}

TEST_F(PadDemo, EveryActionOnThePad) {
  Conf("");
  std::string shots = dir;
  Play([this] {
    std::vector<Step> s = ToFirstPage(SDL_CONTROLLER_BUTTON_A);
    static int pages, highlight, skips;
    auto add = [&](const char *name, std::function<bool()> ready, std::function<void()> act) {
      s.push_back({name, ready, act});
    };
    add("page 1", After(300), [] { Tap(SDL_CONTROLLER_BUTTON_Y); });
    add("Y: quick save", [] { return Notice_Text()[0] != 0; }, [this] {
      Shot("pad-01-quicksave-notice");
      pages = Pages();
      Tap(SDL_CONTROLLER_BUTTON_A);
    });
    add("A: the next page", [] { return g_mode == MODE_PAGE_WAIT && Pages() > pages; },
        [this] {
          Shot("pad-02-confirm-next-page");
          Tap(SDL_CONTROLLER_BUTTON_BACK);
        });
    add("select: the window hidden", [] { return g_mode == MODE_WINDOW_HIDDEN; }, [this] {
      Shot("pad-03-cancel-window-hidden");
      Tap(SDL_CONTROLLER_BUTTON_BACK);
    });
    add("select again: the window back", [] { return g_mode == MODE_PAGE_WAIT; },
        [] { Tap(SDL_CONTROLLER_BUTTON_B); });
    add("B: the system menu", [] { return Menu_Depth() == 1; }, [this] {
      Shot("pad-04-menu");
      Hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);  // held: repeats move on
    });
    add("menu: down held", After(750), [] { Hold(SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0); });
    add("menu: down let go", After(150), [this] {
      highlight = Menu_At(0)->highlight;
      Shot("pad-05-menu-down-held");
      Tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
    });
    add("menu: up", [] { return Menu_At(0)->highlight < highlight; },
        [] { Tap(SDL_CONTROLLER_BUTTON_START); });
    add("start: the menu closed", [] { return Menu_Depth() == 0; },
        [] { Tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER); });
    add("L1: the history", [] { return Backlog_IsOpen(); }, [this] {
      Shot("pad-06-backlog");
      Tap(SDL_CONTROLLER_BUTTON_B);
    });
    add("B: the history closed", [] { return !Backlog_IsOpen(); }, [] {
      pages = Pages();
      Tap(SDL_CONTROLLER_BUTTON_X);
    });
    add("X: auto mode", [] { return Auto_IsOn(); }, [this] { Shot("pad-07-auto-marker"); });
    add("auto mode turns the page", [] { return Pages() > pages && g_mode == MODE_PAGE_WAIT; },
        [] { Tap(SDL_CONTROLLER_BUTTON_X); });
    add("X: auto mode off", [] { return !Auto_IsOn(); }, [] {
      pages = Pages();
      Tap(SDL_CONTROLLER_BUTTON_A);
    });
    add("one more page read, no notice on screen",
        [] { return g_mode == MODE_PAGE_WAIT && Pages() > pages && Notice_Text()[0] == 0; },
        [] { Tap(SDL_CONTROLLER_BUTTON_LEFTSTICK); });
    add("L3: quick load", [] { return Notice_Text()[0] != 0; }, nullptr);
    add("L3: the saved page", [] { return g_mode == MODE_PAGE_WAIT && Notice_Text()[0] == 0; },
        [this] {
          Shot("pad-08-quickload-back");
          pages = Pages();
          Hold(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
        });
    add("R1 held: skipping over the pages read", [] { return Pages() > pages + 1; }, [this] {
      Shot("pad-09-skip-held");
      Hold(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    });
    add("R1 let go: no skip", [] { return !Inp_IsSkipping() && g_mode == MODE_PAGE_WAIT; },
        [] {
          pages = Pages();
          skips = Downs(WND_KEY_SKIP);
          Pull(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 300);
        });
    add("L2: a skip turns the page",
        [] { return Downs(WND_KEY_SKIP) > skips && Pages() > pages && !Inp_IsSkipping(); },
        [] { Tap(SDL_CONTROLLER_BUTTON_RIGHTSTICK); });
    add("R3: screenshot notice", [] { return Notice_Text()[0] != 0; }, [this] {
      Shot("pad-10-screenshot-notice");
    });
    add("the notice gone", [] { return Notice_Text()[0] == 0; },
        [] { Pull(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 100); });
    add("R2: copy", [] { return Released(WND_KEY_COPY) == 1 && Notice_Text()[0] != 0; }, [this] {
      Shot("pad-11-copy-notice");
      // The skip ran into the demo's first choice: the copy is its list.
      char *text = SDL_GetClipboardText();
      EXPECT_NE(std::string(text ? text : "").find("森の小道をいく"), std::string::npos)
          << (text ? text : "(no clipboard)");
      SDL_free(text);
      skips = Downs(WND_KEY_SKIP);
      Hold(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    });
    add("unplugged while R1 is held", [] { return Downs(WND_KEY_SKIP) > skips; }, [] {
      skips = Released(WND_KEY_SKIP);
      SDL_JoystickDetachVirtual(g_run->device);
    });
    add("unplugged: the skip key let go", [] { return Released(WND_KEY_SKIP) > skips; }, [] {
      SDL_JoystickClose(g_run->stick);
      SDL_VirtualJoystickDesc d;
      SDL_zero(d);
      d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
      d.naxes = SDL_CONTROLLER_AXIS_MAX;
      d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
      d.name = "tovan test pad";
      g_run->device = SDL_JoystickAttachVirtualEx(&d);
      g_run->stick = SDL_JoystickOpen(g_run->device);
      for (int a = 0; g_run->stick && a < SDL_CONTROLLER_AXIS_MAX; a++)
        SDL_JoystickSetVirtualAxis(g_run->stick, a, Rest(a));
    });
    // At the choice, down takes its first row and A chooses it.
    add("plugged in again", After(500), [] {
      pages = Pages();
      Tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    });
    add("down on the pad plugged in again", After(300), [this] {
      Shot("pad-12-choice-after-replug");
      Tap(SDL_CONTROLLER_BUTTON_A);
    });
    add("A on the pad plugged in again",
        [] { return g_mode == MODE_PAGE_WAIT && Pages() > pages; }, [this] {
          Shot("pad-13-after-the-choice");
          pages = Pages();
          Tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        });
    add("right turns the waiting page", [] { return g_mode == MODE_PAGE_WAIT && Pages() > pages; },
        [this] {
          Shot("pad-14-right-next-page");
          // Down held for 750 ms repeats at 400, 500, 600 and 700 ms; one press and release
          // alone would have highlighted the first entry (0). A loaded machine may take the
          // release in late or a repeat late, so at least two repeats are asked for.
          EXPECT_GE(highlight, 2) << "the menu's highlight moved on while down was held";
        });
    return s;
  });
  struct stat st;
  EXPECT_EQ(stat((shots + "tovan.qsv").c_str(), &st), 0) << "the quick slot";
  EXPECT_EQ(Shell("ls '" + shots + "pictures/tovan/'*.png >/dev/null 2>&1"), 0) << "the screenshot";
}

// The Nintendo layout swaps A with B and X with Y; a remapped action answers to its new
// button only.
TEST_F(PadDemo, NintendoLayoutAndRemapping) {
  Conf("pad_layout = nintendo\npad_backlog = guide\n");
  Play([] {
    // Confirm is the right-hand button (SDL's B) now; the left stick takes the title's button.
    std::vector<Step> s = ToFirstPage(SDL_CONTROLLER_BUTTON_B, true);
    static int pages;
    s.push_back({"A opens the menu", After(200), [] { Tap(SDL_CONTROLLER_BUTTON_A); }});
    s.push_back({"the menu", [] { return Menu_Depth() == 1; }, [] { Tap(SDL_CONTROLLER_BUTTON_A); }});
    s.push_back({"A closes it", [] { return Menu_Depth() == 0; },
                 [] { Tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER); }});
    s.push_back({"L1 is no longer the history", After(400), [] {
                   EXPECT_FALSE(Backlog_IsOpen());
                   Tap(SDL_CONTROLLER_BUTTON_GUIDE);
                 }});
    s.push_back({"guide: the history", [] { return Backlog_IsOpen(); },
                 [] { Tap(SDL_CONTROLLER_BUTTON_A); }});
    s.push_back({"closed", [] { return !Backlog_IsOpen(); }, [] { Tap(SDL_CONTROLLER_BUTTON_Y); }});
    s.push_back({"Y (left) is auto mode", [] { return Auto_IsOn(); },
                 [] { Tap(SDL_CONTROLLER_BUTTON_Y); }});
    s.push_back({"auto off", [] { return !Auto_IsOn(); }, [] {
                   pages = Pages();
                   Tap(SDL_CONTROLLER_BUTTON_B);
                 }});
    s.push_back({"B reads on", [] { return g_mode == MODE_PAGE_WAIT && Pages() > pages; }, nullptr});
    return s;
  });
}

}  // namespace
