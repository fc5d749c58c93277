// The reader's place is never lost, shown on the player program run headless: a termination
// signal in the middle of a page keeps the place for the title's offer to go on; the window's
// close button asks during a game; a read-only game folder keeps its saves in the user's
// folder; a file-size limit is a write error that is said; a kill at any step of any write
// leaves every file whole; damaged save files keep the reader's data through the backup.
#include <gtest/gtest.h>
#include <grp.h>
#include <png.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/formats.h"
#include "tests/game/game_builder.h"

namespace {

const int kPages = 5;
uint16_t PageColour(int k) { return Tg_Rgb(40 + 40 * k, 80, 240 - 40 * k); }
const uint16_t kTitleColour = Tg_Rgb(10, 10, 10);

// BOOT goes to a title that waits 1.5 s and then starts GAME: five pages, each over a
// background of its own colour, then back to the title.
bool MakeGame(TestGame *g, std::string *err) {
  Tg_Begin(g, "keep");
  Tg_AddWindowImages(g);
  Tg_AddSolid(g, "TITLEBG", 320, 240, kTitleColour);
  std::string game;
  for (int k = 0; k < kPages; k++) {
    std::string name = "PAGE" + std::to_string(k);
    Tg_AddSolid(g, name.c_str(), 320, 240, PageColour(k));
    game += "    bg 0, \"" + name + "\", 0, 0\n    showwindow\n    msg \"page\"\n";
  }
  game += "    goto \"TITLE\"\n";
  return Tg_AddScript(g, "BOOT", "    goto \"TITLE\"\n", err) &&
         Tg_AddScript(g, "TITLE", "    hidewindow\n    bg 0, \"TITLEBG\", 0, 0\n    wait 1500\n"
                                  "    goto \"GAME\"\n", err) &&
         Tg_AddScript(g, "GAME", game, err) && Tg_Write(g, err);
}

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> out;
  std::string cmd = "ls -A '" + dir + "' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  char line[512];
  while (p && fgets(line, sizeof line, p)) {
    line[strcspn(line, "\n")] = 0;
    out.push_back(line);
  }
  if (p) pclose(p);
  return out;
}

// The colour of a landscape screenshot at (x, y), or 0xFFFFFFFF.
uint32_t PixelIn(const std::string &png, int x, int y) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, png.c_str())) return 0xFFFFFFFFu;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || img.width != 320) return 0xFFFFFFFFu;
  const uint8_t *p = &rgb[(y * 320 + x) * 3];
  return (uint32_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
}

// The page whose colour a landscape screenshot shows at (150, 50); -1 for the title, -2 for
// anything else.
int PageIn(const std::string &png) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, png.c_str())) return -3;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || img.width != 320) return -3;
  const uint8_t *p = &rgb[(50 * 320 + 150) * 3];
  uint16_t v = (uint16_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
  if (v == kTitleColour) return -1;
  for (int k = 0; k < kPages; k++)
    if (v == PageColour(k)) return k;
  return -2;
}

// Checks of the files a player leaves: each whole or absent.
void ExpectWholeFiles(const std::string &dir, const std::string &what) {
  SCOPED_TRACE(what);
  struct stat st;
  for (const char *name : {"tovan.sav", "tovan.sav.bak"})
    if (stat((dir + name).c_str(), &st) == 0) {
      EXPECT_EQ(st.st_size, SAVE_FILE_SIZE) << name;
    }
  for (const char *name : {"tovan.asv", "tovan.qsv"})
    if (stat((dir + name).c_str(), &st) == 0) {
      std::vector<uint8_t> f = ReadAll(dir + name);
      ASSERT_EQ(f.size(), 16u + sizeof(GameState)) << name;
      uint32_t h = 2166136261u, stored;
      for (size_t i = 16; i < f.size(); i++) h = (h ^ f[i]) * 16777619u;
      memcpy(&stored, &f[12], 4);
      EXPECT_EQ(memcmp(f.data(), "TQSV", 4), 0) << name;
      EXPECT_EQ(stored, h) << name << " fails its check";
    }
  for (const std::string &e : Entries(dir))
    if (e.compare(0, 10, "tovan-slot") == 0 && e.size() == 16) {
      png_image img = {};
      img.version = PNG_IMAGE_VERSION;
      EXPECT_TRUE(png_image_begin_read_from_file(&img, (dir + e).c_str())) << e;
      EXPECT_EQ(img.width, 64u) << e;
      png_image_free(&img);
    }
}

struct PlayerRun {
  int status = -1;    // exit status, or 128 + signal
  std::string err;    // stderr
  double seconds = 0; // from the signal (when one was sent) to the end
};

struct KeepPlace : testing::Test {
  TestGame game;
  std::string dir, home;

  void SetUp() override {
    std::string e;
    ASSERT_TRUE(MakeGame(&game, &e)) << e;
    dir = game.dir;
    home = dir + "home/";
    mkdir(home.c_str(), 0777);
  }
  void TearDown() override {
    if (!dir.empty()) {
      chmod(dir.c_str(), 0755);
      EXPECT_EQ(system(("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'").c_str()), 0);
    }
  }

  // Runs the player headless on the game with the input lines. `child` runs in the child
  // before the program starts (limits, another user). With signal_when set, the signal is
  // sent once that file exists.
  PlayerRun Player(const std::string &input, const std::function<void()> &child = nullptr,
             const std::string &signal_when = "", int sig = SIGTERM, const std::string &prefix = "") {
    std::ofstream(home + "in.txt") << input;
    std::string err_path = home + "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
      setenv("XDG_PICTURES_DIR", (home + "pictures").c_str(), 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (!freopen(err_path.c_str(), "w", stderr)) _exit(126);
      if (child) child();
      std::string cmd = prefix + std::string(TOVAN_BIN) + "/player --backend headless --game " +
                        dir + " --input " + home + "in.txt";
      execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), (char *)nullptr);
      _exit(127);
    }
    PlayerRun r;
    int status = 0;
    auto start = std::chrono::steady_clock::now();
    bool sent = false;
    for (;;) {
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      auto now = std::chrono::steady_clock::now();
      if (!signal_when.empty() && !sent && Exists(signal_when)) {
        kill(pid, sig);
        sent = true;
        start = now;
      }
      if (now - start > std::chrono::seconds(20)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the player did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream f(err_path);
    r.err.assign((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return r;
  }
};

// The menu's save into slot 0 at a page: B, down to セーブ, right into the list, down to
// slot 0, C.
std::string MenuSave(int t) {
  std::string s;
  const char *keys[] = {"b", "down", "right", "down", "c"};
  for (const char *k : keys) {
    s += std::to_string(t) + " key " + k + "\n";
    t += 50;
  }
  return s;
}

// SIGTERM (and SIGHUP) while a page waits: the player ends within a second and keeps the page
// in the auto slot; at the next start F9 on the title offers it, yes loads it.
TEST_F(KeepPlace, SignalMidPageThenTheTitleGoesOnThere) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    unlink((dir + "tovan.asv").c_str());
    unlink((dir + "at-page.png").c_str());
    // Past the title's 1.5 s the first page waits; two taps bring page 2.
    PlayerRun a = Player("2000 tap 160 120\n2500 tap 160 120\n3000 screenshot " + dir + "at-page.png\n",
                   nullptr, dir + "at-page.png", sig);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_LT(a.seconds, 1.0);
    ASSERT_EQ(PageIn(dir + "at-page.png"), 2);
    ASSERT_TRUE(Exists(dir + "tovan.asv")) << a.err;
    ExpectWholeFiles(dir, "after the signal");

    // On the title (within its 1.5 s): F9, then はい; the load's fade takes a second.
    PlayerRun b = Player("300 key quickload\n400 screenshot " + dir + "offer.png\n500 key down\n"
                   "550 key c\n1300 screenshot " + dir + "title-still.png\n2200 screenshot " + dir +
                   "resumed.png\n2300 quit\n");
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(PageIn(dir + "resumed.png"), 2) << "went on at the page it was stopped at";
    EXPECT_NE(PageIn(dir + "offer.png"), 2);
  }
}

// Losing the foreground keeps the place at once: a kill -9 while away loses nothing.
TEST_F(KeepPlace, LeavingTheWindowKeepsThePlace) {
  PlayerRun r = Player("2000 tap 160 120\n2500 focus-out\n2700 screenshot " + dir + "away.png\n",
                       nullptr, dir + "away.png", SIGKILL);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  ASSERT_TRUE(Exists(dir + "tovan.asv"));
  ExpectWholeFiles(dir, "killed while away");
  PlayerRun b = Player("300 key quickload\n400 key down\n450 key c\n1600 screenshot " + dir +
                       "back.png\n1700 quit\n");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(PageIn(dir + "back.png"), 1);
}

// Menu saves at page 0 into slot 0 and at page 2 into slot 1: the save list shows each slot's
// picture (the page's colour) below the root menu, the load list too, an empty slot none.
// The screenshots are kept in keep-shots/ of the build folder.
TEST_F(KeepPlace, SaveAndLoadListsShowTheSlotPictures) {
  std::string shots = "keep-shots/";
  mkdir(shots.c_str(), 0777);
  std::string in = MenuSave(2000) + "2400 tap 160 120\n2700 tap 160 120\n" + MenuSave(3000);
  in.replace(in.rfind("key c"), 5, "key down\n3200 key c");  // the second into slot 1
  in += "3500 key b\n3550 key down\n3600 key right\n3650 key down\n3700 screenshot " + shots +
        "save-list-slot0.png\n3750 key down\n3800 screenshot " + shots + "save-list-slot1.png\n"
        "3850 key down\n3900 screenshot " + shots + "save-list-empty.png\n3950 key b\n"
        "4000 key b\n4050 key down\n4100 key down\n4150 key right\n4200 key down\n4250 key down\n"
        "4300 screenshot " + shots + "load-list-slot1.png\n4350 key b\n4400 screenshot " + shots +
        "closed.png\n4500 quit\n";
  PlayerRun r = Player(in);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(Exists(dir + "tovan-slot00.png") && Exists(dir + "tovan-slot01.png"));
  // The picture's frame sits at (4, 186), 66 x 50; its middle shows the scene's background.
  const int px = 4 + 1 + 32, py = 186 + 1 + 20;
  EXPECT_EQ(PixelIn(shots + "save-list-slot0.png", px, py), PageColour(0));
  EXPECT_EQ(PixelIn(shots + "save-list-slot1.png", px, py), PageColour(2));
  EXPECT_EQ(PixelIn(shots + "load-list-slot1.png", px, py), PageColour(2));
  // There the game itself shows its message window, as it does with the menus closed.
  uint32_t game_there = PixelIn(shots + "closed.png", px, py);
  EXPECT_NE(game_there, PageColour(2));
  EXPECT_EQ(PixelIn(shots + "save-list-empty.png", px, py), game_there) << "an empty slot shows none";
}

// Each choice keeps the place at once: a kill -9 while the choice waits loses nothing.
TEST_F(KeepPlace, EachChoiceKeepsThePlace) {
  TestGame g;
  std::string e;
  Tg_Begin(&g, "keep-choice");
  Tg_AddWindowImages(&g);
  Tg_AddSolid(&g, "BG", 320, 240, PageColour(3));
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT", "    bg 0, \"BG\", 0, 0\n    showwindow\n    msg \"a\"\n"
                                       "    choices 0, 0, \"A\", \"B\"\n    wait -1\n", &e) &&
              Tg_Write(&g, &e)) << e;
  std::string game_dir = dir;
  dir = g.dir;
  PlayerRun r = Player("1000 tap 160 120\n1500 screenshot " + dir + "choice.png\n", nullptr,
                       dir + "choice.png", SIGKILL);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  EXPECT_TRUE(Exists(dir + "tovan.asv")) << "written when the choice came up";
  ExpectWholeFiles(dir, "killed at a choice");
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  dir = game_dir;
}

// Neither slot: F9 on the title says so and the title goes on.
TEST_F(KeepPlace, NothingToGoOnFrom) {
  PlayerRun r = Player("300 key quickload\n400 key down\n450 key c\n2200 screenshot " + dir +
                 "s.png\n2300 quit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PageIn(dir + "s.png"), 0) << "the title started the game as usual";
}

// The window's close button during a game asks; いいえ keeps playing, はい quits (keeping the
// place); with confirm_quit = 0 and on the title it quits at once.
TEST_F(KeepPlace, CloseAsksDuringAGame) {
  // 2000: page 0 waits. Close, then down twice to いいえ and C; a tap turns the page.
  PlayerRun no = Player("2000 close\n2100 key down\n2150 key down\n2200 key c\n2500 tap 160 120\n"
                  "3000 screenshot " + dir + "kept.png\n3100 quit\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_EQ(PageIn(dir + "kept.png"), 1) << "answering no keeps playing";

  unlink((dir + "tovan.asv").c_str());
  PlayerRun yes = Player("2000 close\n2100 key down\n2200 key c\n9000 screenshot " + dir + "late.png\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_FALSE(Exists(dir + "late.png")) << "はい ended the run";
  EXPECT_TRUE(Exists(dir + "tovan.asv"));

  PlayerRun title = Player("500 close\n9000 screenshot " + dir + "late.png\n");
  EXPECT_EQ(title.status, 0);
  EXPECT_FALSE(Exists(dir + "late.png")) << "on the title the window closes at once";

  mkdir((home + "config").c_str(), 0777);
  mkdir((home + "config/tovan").c_str(), 0777);
  std::ofstream(home + "config/tovan/player.conf") << "confirm_quit = 0\n";
  PlayerRun off = Player("2000 close\n9000 screenshot " + dir + "late.png\n");
  EXPECT_EQ(off.status, 0);
  EXPECT_FALSE(Exists(dir + "late.png")) << "confirm_quit = 0 closes at once";
}

// A game folder of mode 0555 run by an ordinary user (an unused uid): the saves go to the
// user's folder (said once on stderr), a restart reads them there, and the game folder is
// untouched. The game folder's own tovan.sav is the starting state.
TEST_F(KeepPlace, ReadOnlyGameFolderKeepsTheSavesInTheUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the player as another user";
  const uid_t uid = 54321;
  // A starting tovan.sav in the game folder with BGM level 3.
  std::vector<uint8_t> start(SAVE_FILE_SIZE, 0);
  int32_t three = 3, defaults[] = {0, 0, 3, 0, 3, 7, 10};
  memcpy(&start[563196], defaults, sizeof defaults);
  memcpy(&start[563212], &three, 4);
  std::ofstream(dir + "tovan.sav", std::ios::binary).write((const char *)start.data(), start.size());
  ASSERT_EQ(chown(home.c_str(), uid, uid), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  std::string before = "";
  for (const std::string &e : Entries(dir)) before += e + ";";
  auto as_user = [] {
    setgroups(0, nullptr);
    if (setresgid(54321, 54321, 54321) != 0 || setresuid(54321, 54321, 54321) != 0) _exit(125);
  };
  PlayerRun a = Player("2000 tap 160 120\n" + MenuSave(2500) + "3000 quit\n", as_user);
  ASSERT_NE(a.status, 125) << "cannot become another user";
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.err.find("cannot be written; saves go to"), std::string::npos) << a.err;
  std::string saves;
  for (const std::string &e : Entries(home + "data/tovan/saves/")) saves = home + "data/tovan/saves/" + e + "/";
  ASSERT_FALSE(saves.empty()) << a.err;
  EXPECT_EQ(saves.size(), home.size() + strlen("data/tovan/saves/") + 17);
  std::vector<uint8_t> sav = ReadAll(saves + "tovan.sav");
  ASSERT_EQ(sav.size(), (size_t)SAVE_FILE_SIZE);
  int32_t bgm, used;
  memcpy(&bgm, &sav[563212], 4);
  memcpy(&used, &sav[266496 + 19776], 4);
  EXPECT_EQ(bgm, 3) << "the game folder's save was the starting state";
  EXPECT_EQ(used, 1) << "slot 0 was saved";
  EXPECT_TRUE(Exists(saves + "tovan-slot00.png"));
  EXPECT_TRUE(Exists(saves + "tovan.asv"));
  ExpectWholeFiles(saves, "user folder");

  // The restart loads slot 0 from the user's folder through the title: F9 offers the auto
  // slot, which holds the same page; and the menu's load list has slot 0 to load.
  PlayerRun b = Player("300 key quickload\n400 key down\n450 key c\n1600 screenshot " + dir.substr(0, 0) +
                 home + "resumed.png\n1700 quit\n", as_user);
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(PageIn(home + "resumed.png"), 1);
  std::string after = "";
  for (const std::string &e : Entries(dir)) after += e + ";";
  EXPECT_EQ(after, before) << "the game folder is untouched";
  EXPECT_EQ(ReadAll(dir + "tovan.sav"), start);
}

// The game folder on a read-only mount (a bind mount in a mount namespace of the player's
// own): even as root nothing can be written there, so the saves go to the user's folder.
TEST_F(KeepPlace, ReadOnlyMountKeepsTheSavesInTheUsersFolder) {
  std::string data = Tg_TempDir("keep-data");
  ASSERT_FALSE(data.empty());
  std::string game = dir;
  auto read_only = [game, data] {
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(game.c_str(), game.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, game.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      _exit(124);
  };
  PlayerRun a = Player("2000 tap 160 120\n" + MenuSave(2500) + "3000 quit\n", read_only);
  if (a.status == 124) GTEST_SKIP() << "no mount namespace or bind mount here";
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.err.find("cannot be written; saves go to " + data + "tovan/saves/"), std::string::npos) << a.err;
  EXPECT_FALSE(Exists(dir + "tovan.sav"));
  std::string saves;
  for (const std::string &e : Entries(data + "tovan/saves/")) saves = data + "tovan/saves/" + e + "/";
  ASSERT_FALSE(saves.empty());
  ExpectWholeFiles(saves, "user folder");
  EXPECT_TRUE(Exists(saves + "tovan-slot00.png"));
  PlayerRun b = Player("300 key quickload\n400 key down\n450 key c\n1600 screenshot " + data +
                       "back.png\n1700 quit\n", read_only);
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(PageIn(data + "back.png"), 1) << "the restart goes on from the user's folder";
  EXPECT_EQ(system(("rm -rf '" + data + "'").c_str()), 0);
}

// A file-size limit below the save file's size: the save fails with a notice and a line on
// stderr, the player is not killed (SIGXFSZ), and the old file stays.
TEST_F(KeepPlace, FileSizeLimitIsSaidAndKeepsTheOldFile) {
  PlayerRun first = Player("2000 tap 160 120\n" + MenuSave(2500) + "3000 quit\n");
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<uint8_t> old = ReadAll(dir + "tovan.sav");
  ASSERT_EQ(old.size(), (size_t)SAVE_FILE_SIZE);
  auto limit = [] {
    struct rlimit rl = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &rl);
  };
  // Page 2 this time, into slot 0 again (the overwrite question answered with はい).
  std::string in = "2000 tap 160 120\n2300 tap 160 120\n" + MenuSave(2600) +
                   "2900 key down\n2950 key c\n3000 screenshot " + dir + "notice.png\n3500 quit\n";
  PlayerRun r = Player(in, limit);
  EXPECT_EQ(r.status, 0) << "not ended by the limit: " << r.err;
  EXPECT_NE(r.err.find("cannot write " + dir + "tovan.sav: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(dir + "tovan.sav"), old);
  for (const std::string &e : Entries(dir)) EXPECT_EQ(e.find("tovan.sav."), e.find("tovan.sav.bak")) << e;
}

// kill -9 at every fsync and rename the player makes while it saves into a slot, quits (the
// auto slot, the backup, the slot picture, tovan.sav): every file is whole, old or new, and
// the next start works and clears what was left.
TEST_F(KeepPlace, KillAtEveryStepOfEveryWrite) {
  if (system("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  // A first run leaves every kind of file (and a backup at the next write).
  PlayerRun first = Player("2000 tap 160 120\n" + MenuSave(2500) + "3000 quit\n");
  ASSERT_EQ(first.status, 0) << first.err;
  std::string in = "2000 tap 160 120\n2300 tap 160 120\n" + MenuSave(2600) +
                   "2900 key down\n2950 key c\n3500 quit\n";
  int killed = 0;
  for (const char *call : {"fsync", "rename", "write"}) {
    for (int n = 1; n < 60; n++) {
      SCOPED_TRACE(std::string(call) + " #" + std::to_string(n));
      std::string prefix = "strace -f -qq -o /dev/null -e trace=" + std::string(call) +
                           " -e inject=" + call + ":signal=KILL:when=" + std::to_string(n) + " ";
      PlayerRun r = Player(in, nullptr, "", 0, prefix);
      ExpectWholeFiles(dir, "after the kill");
      if (r.status != 128 + SIGKILL) break;  // the run got past its last such call
      killed++;
      PlayerRun next = Player("2000 tap 160 120\n2100 quit\n");
      EXPECT_EQ(next.status, 0) << next.err;
      ExpectWholeFiles(dir, "after the next start");
      for (const std::string &e : Entries(dir)) {
        size_t dot = e.rfind('.');
        EXPECT_FALSE(dot != std::string::npos && e.size() - dot == 7 && e.find(".png") == std::string::npos &&
                     e.compare(0, 6, "tovan.") == 0 && e.find("damaged") == std::string::npos)
            << "left behind: " << e;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(killed, 10);
}

// Damaged tovan.sav: a short or long file is read as it is and set aside under a dated name
// before it is written over; a folder or a FIFO is left alone and the whole backup read in its
// place (the saves then go to the user's folder). Either way the reader's data lives on.
TEST_F(KeepPlace, DamagedSaveFilesKeepTheReadersData) {
  std::vector<uint8_t> good(SAVE_FILE_SIZE, 0);
  int32_t settings[] = {0, 0, 3, 0, 5, 6, 9};  // BGM 5
  memcpy(&good[563196], settings, sizeof settings);
  good[266240] = 0x81;  // global flags
  struct Case {
    const char *what;
    std::function<void(const std::string &)> make;
    bool set_aside;
    int bgm;  // BGM level the run finds
  };
  const Case cases[] = {
      {"truncated", [&](const std::string &p) {
         std::ofstream(p, std::ios::binary).write((const char *)good.data(), 300000);
       }, true, 7},
      {"too long", [&](const std::string &p) {
         std::vector<uint8_t> longer = good;
         longer.resize(SAVE_FILE_SIZE + 100, 0xEE);
         std::ofstream(p, std::ios::binary).write((const char *)longer.data(), longer.size());
       }, true, 5},
      {"a folder", [](const std::string &p) { mkdir(p.c_str(), 0777); }, false, 5},
      {"a FIFO", [](const std::string &p) { mkfifo(p.c_str(), 0666); }, false, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(system(("rm -rf '" + dir + "'tovan.sav* '" + home + "data'").c_str()), 0);
    std::ofstream(dir + "tovan.sav.bak", std::ios::binary).write((const char *)good.data(), good.size());
    c.make(dir + "tovan.sav");
    // Quits from a page, so the save file is written at the end.
    PlayerRun r = Player("2000 screenshot " + dir + "notice.png\n2100 quit\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string saves = dir;
    if (!c.set_aside) {
      for (const std::string &e : Entries(home + "data/tovan/saves/")) saves = home + "data/tovan/saves/" + e + "/";
      ASSERT_NE(saves, dir) << "the saves moved to the user's folder\n" << r.err;
      struct stat st;
      ASSERT_EQ(lstat((dir + "tovan.sav").c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode)) << "left alone";
      EXPECT_NE(r.err.find("read from the backup"), std::string::npos) << r.err;
    } else {
      std::string aside;
      for (const std::string &e : Entries(dir))
        if (e.compare(0, 18, "tovan.sav.damaged-") == 0) aside = e;
      ASSERT_FALSE(aside.empty()) << r.err;
      EXPECT_EQ(ReadAll(dir + aside).size(), c.bgm == 7 ? 300000u : SAVE_FILE_SIZE + 100u);
      EXPECT_EQ(ReadAll(dir + "tovan.sav.bak"), good) << "the backup is kept";
    }
    std::vector<uint8_t> now = ReadAll(saves + "tovan.sav");
    ASSERT_EQ(now.size(), (size_t)SAVE_FILE_SIZE) << r.err;
    int32_t bgm;
    memcpy(&bgm, &now[563212], 4);
    EXPECT_EQ(bgm, c.bgm);
    EXPECT_EQ(now[266240], 0x81) << "the global flags live on";
  }
}

}  // namespace
