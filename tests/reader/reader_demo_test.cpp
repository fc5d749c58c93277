// The reading features played on the demo game, headless on the virtual clock: read-only
// skipping that stops at unread text, the history of pages and the voices it plays again,
// auto mode (also on pages with a voice), the quick slot, the yes/no box before overwriting a
// slot, and a save file of the older numbering of read marks. The captured sound is matched
// against mpg123's decoding of the voice bank. Screenshots are kept in the run's folder when a
// test fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/formats.h"
#include "player/system/backlog.h"
#include "tests/demo/demo_shot.h"
#include "tests/demo/demo_sound.h"

namespace {

using demo_shot::ReadShot;
using demo_shot::Shell;
using demo_shot::Shot;

const std::string kDemo = TOVAN_DEMO;
const std::string kBin = TOVAN_BIN;

std::vector<char> ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string At(int ms, const std::string &action) { return std::to_string(ms) + " " + action + "\n"; }

// Skips the opening movie, then points at the title's はじめる and taps it.
const std::string kStart = At(300, "tap 10 10") + At(1800, "move 160 150") + At(2000, "tap 160 150");

// The message window's text area and its name plate.
const int kTextX = 9, kTextY = 188, kTextW = 290, kTextH = 42;

class ReaderDemo : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovan_reader_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir = std::string(buf.data()) + "/";
    ASSERT_EQ(Shell("cp -r '" + kDemo + "/tovan.dat' '" + kDemo + "/tovan.dfn' '" + kDemo +
                    "/tovan.dsn' '" + kDemo + "/tovan.dvc' '" + kDemo + "/BGM' '" + dir + "'"),
              0)
        << "the demo game in " << kDemo << " is not built";
  }
  // TOVAN_KEEP_SHOTS=1 keeps the folder with the screenshots for looking at them.
  void TearDown() override {
    if (!HasFailure() && !getenv("TOVAN_KEEP_SHOTS")) Shell("rm -rf '" + dir + "'");
  }
  // Runs the player on the input lines (merged by time) until run_for; shots named by `shots`
  // ("name" -> ms) are taken on the way. Host settings come from the run's own folder.
  int Run(std::string input, int run_for, const std::map<std::string, int> &shots = {},
          const std::string &conf = "", bool capture = false) {
    for (auto &s : shots) input += At(s.second, "screenshot " + s.first + ".png");
    std::multimap<int, std::string> lines;
    for (size_t pos = 0; pos < input.size();) {
      size_t end = input.find('\n', pos);
      std::string l = input.substr(pos, end - pos);
      if (!l.empty()) lines.emplace(atoi(l.c_str()), l);
      pos = end + 1;
    }
    std::ofstream f(dir + "input.txt");
    for (auto &l : lines) f << l.second << "\n";
    f.close();
    Shell("mkdir -p '" + dir + "config/tovan'");
    std::ofstream(dir + "config/tovan/player.conf") << conf;
    return Shell("cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "config' '" + kBin +
                 "/player' --backend headless --game . --input input.txt --run-for " +
                 std::to_string(run_for) + (capture ? " --capture capture.wav" : "") +
                 " 2>>stderr.txt");
  }
  Shot Get(const std::string &name) { return ReadShot(dir + name + ".png"); }
  // A fresh save file with the defaults and the given skip mode.
  void FreshSave(int skip_mode) {
    std::vector<uint8_t> b(SAVE_FILE_SIZE, 0);
    int32_t fields[] = {skip_mode, 0, 3, 0, 7, 7, 10};
    memcpy(&b[563196], fields, sizeof fields);
    std::ofstream(dir + "tovan.sav", std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
  }
  std::string SlotText(int slot) {
    std::vector<char> sav = ReadFile(dir + "tovan.sav");
    if (sav.size() != (size_t)SAVE_FILE_SIZE) return "?";
    return std::string(&sav[266496 + (size_t)slot * 19780 + 17864]);
  }
};

// The demo's first pages: 1 (no speaker), 2 (ナツ, with a pause inside), 3 (no speaker, after
// which the night falls). Page 1 waits from about 5 s on.

TEST_F(ReaderDemo, ReadOnlySkipStopsAtUnreadTextAndPassesItOnTheSecondPlay) {
  FreshSave(1);  // 既読のみ on a save that has read nothing
  // First play: page 1 waits, the skip key starts skipping: page 2 was never read, so skipping
  // stops there and it waits for a tap.
  ASSERT_EQ(Run(kStart + At(7000, "key left"), 14000,
                {{"p1", 6900}, {"first_a", 9000}, {"first_b", 13900}}), 0);
  Shot p1 = Get("p1"), a = Get("first_a"), b = Get("first_b");
  ASSERT_TRUE(p1.ok() && a.ok() && b.ok());
  EXPECT_GT(p1.Ink(kTextX, kTextY, kTextW, kTextH), 200) << "page 1 is not waiting at 6.9 s";
  EXPECT_GT(a.Diff(p1, kTextX, kTextY, kTextW, kTextH), 200) << "skipping did not leave page 1";
  EXPECT_GT(b.Ink(kTextX, kTextY, kTextW, kTextH), 200);
  EXPECT_EQ(b.Diff(a, 0, 0, 320, 160), 0) << "the picture moved on past the unread page";
  EXPECT_LT(b.Diff(a, kTextX, kTextY, kTextW, kTextH), 40) << "the unread page did not wait";
  EXPECT_GT(b.Ink(20, 167, 24, 13), 20) << "page 2 shows its speaker's name";

  // Second play on the same save file: pages 1 and 2 are read now, so the skip passes page 2
  // and stops at page 3, which has no name plate.
  ASSERT_EQ(Run(kStart + At(7000, "key left"), 14000, {{"second_b", 13900}}), 0);
  Shot c = Get("second_b");
  ASSERT_TRUE(c.ok());
  EXPECT_GT(c.Ink(kTextX, kTextY, kTextW, kTextH), 200);
  EXPECT_GT(c.Diff(b, kTextX, kTextY, kTextW, kTextH), 200) << "the read page 2 was not skipped";
  EXPECT_LT(c.Ink(20, 167, 24, 13), 5) << "page 3 has no speaker";
}

TEST_F(ReaderDemo, HistoryShowsThePagesWithNamesScrollsAndCloses) {
  // Pages 1 to 3 are read by taps; page 4 (the night) waits. Then the wheel opens the
  // history, it scrolls up and back, and turning the wheel down past the newest page closes it.
  std::string in = kStart + At(7000, "tap 160 100") + At(12000, "tap 160 100") +
                   At(15500, "tap 160 100") + At(24000, "wheel 1 160 120") +
                   At(24500, "wheel 2 160 120") + At(25000, "key down") +
                   At(25500, "wheel -5 160 120") + At(26000, "wheel -1 160 120") +
                   At(27000, "key b") + At(27200, "key down") + At(27250, "key down") +
                   At(27300, "key down") + At(27350, "key c") + At(28500, "key a");
  ASSERT_EQ(Run(in, 29000, {{"before", 23900}, {"open", 24200}, {"up", 24700}, {"down", 25200},
                            {"newest", 25700}, {"closed", 26200}, {"menu", 28000}}), 0);
  Shot before = Get("before"), open = Get("open"), up = Get("up"), down = Get("down"),
       newest = Get("newest"), closed = Get("closed"), menu = Get("menu");
  for (const Shot *s : {&before, &open, &up, &down, &newest, &closed, &menu}) ASSERT_TRUE(s->ok());
  // Three pages in frames at y 24, 96 and 168, the newest at the bottom, the rest darkened.
  EXPECT_GT(open.Diff(before, 0, 0, 320, 240), 20000);
  for (int row = 0; row < 3; row++)
    EXPECT_GT(open.Ink(kTextX - 4, 24 + 24 + 72 * row, kTextW, kTextH), 100) << "row " << row;
  // The newest page at the bottom, as the window shows it (4 pixels left and down of it).
  int window_ink = before.Ink(kTextX, kTextY, kTextW, kTextH);
  int newest_ink = open.Ink(kTextX - 4, 168 + 24, kTextW, kTextH);
  EXPECT_GT(window_ink, 200);
  EXPECT_NEAR(newest_ink, window_ink, window_ink / 10)
      << "the newest page is not at the bottom as the window shows it";
  // Up by two pages: the rows show older pages.
  EXPECT_GT(up.Diff(open, 0, 24, 312, 216), 2000);
  EXPECT_GT(down.Diff(up, 0, 24, 312, 216), 0);  // the highlight moved
  EXPECT_EQ(newest.Diff(open, 0, 24, 312, 216), 0) << "down to the newest is the first view";
  // Past the end it closes, and the picture is the game's again.
  EXPECT_EQ(closed.Diff(before, 0, 0, 320, 160), 0);
  EXPECT_LT(closed.Diff(before, 0, 160, 320, 80), 200);  // the wait icon animates
  // The system menu's バックログ opens it too.
  EXPECT_EQ(menu.Diff(open, 0, 24, 312, 216), 0);
}

TEST_F(ReaderDemo, WheelDownAndPageDownTurnPagesAndScrollTheHistory) {
  // Page 1 turns by the wheel turned down, page 2 by Page Down, page 3 by a tap; page 4
  // waits. In the history, up held (two repeats and its release) goes up three pages as Page
  // Up does; Page Down comes back to the newest page and, once more, closes the history.
  std::string in = kStart + At(7000, "wheel -1 160 120") + At(12000, "key pagedown") +
                   At(15500, "tap 160 100") + At(24000, "key backlog") + At(24300, "press up") +
                   At(24350, "repeat up") + At(24400, "repeat up") + At(24450, "release up") +
                   At(25000, "key pagedown") + At(25500, "key backlog") + At(26000, "key pagedown") +
                   At(26500, "key pagedown");
  ASSERT_EQ(Run(in, 27000, {{"p1", 6900}, {"p2", 11900}, {"p3", 15400}, {"before", 23900},
                            {"open", 24200}, {"held", 24700}, {"back", 25200}, {"paged", 25700},
                            {"newest", 26200}, {"closed", 26700}}), 0);
  std::map<std::string, Shot> s;
  for (const char *n : {"p1", "p2", "p3", "before", "open", "held", "back", "paged", "newest", "closed"}) {
    s[n] = Get(n);
    ASSERT_TRUE(s[n].ok()) << n;
  }
  EXPECT_GT(s["p1"].Ink(kTextX, kTextY, kTextW, kTextH), 200) << "page 1 is not waiting";
  EXPECT_GT(s["p2"].Diff(s["p1"], kTextX, kTextY, kTextW, kTextH), 200) << "the wheel turned no page";
  EXPECT_GT(s["p3"].Diff(s["p2"], kTextX, kTextY, kTextW, kTextH), 200) << "Page Down turned no page";
  EXPECT_GT(s["open"].Diff(s["before"], 0, 0, 320, 240), 20000) << "the history did not open";
  EXPECT_GT(s["held"].Diff(s["open"], 0, 24, 312, 216), 2000) << "up held did not move on";
  EXPECT_EQ(s["back"].Diff(s["open"], 0, 24, 312, 216), 0) << "Page Down is not back at the newest";
  EXPECT_EQ(s["paged"].Diff(s["held"], 0, 24, 312, 216), 0) << "up held three times is Page Up";
  EXPECT_EQ(s["newest"].Diff(s["open"], 0, 24, 312, 216), 0);
  EXPECT_EQ(s["closed"].Diff(s["before"], 0, 0, 320, 160), 0) << "Page Down at the newest page";
}

// Another program in front: by default the game stops (a tap then reaches no running game);
// with pause_in_background = 0 it goes on and the tap turns the page.
TEST_F(ReaderDemo, PauseInBackgroundCanBeTurnedOff) {
  std::string in = kStart + At(6500, "focus-out") + At(7000, "tap 160 100");
  for (int paused : {1, 0}) {
    ASSERT_EQ(Run(in, 9000, {{"p1", 6400}, {"later", 8900}},
                  paused ? "" : "pause_in_background = 0\n"), 0);
    Shot p1 = Get("p1"), later = Get("later");
    ASSERT_TRUE(p1.ok() && later.ok());
    EXPECT_GT(p1.Ink(kTextX, kTextY, kTextW, kTextH), 200) << "page 1 is not waiting";
    int changed = later.Diff(p1, kTextX, kTextY, kTextW, kTextH);
    if (paused) EXPECT_EQ(changed, 0) << "the game went on behind another program";
    else EXPECT_GT(changed, 200) << "the game did not go on behind another program";
  }
}

// The faster and slower keys step the pause, say it in a notice, leave auto mode on, and the
// new pace is in player.conf afterwards.
TEST_F(ReaderDemo, AutoPaceKeysStepThePauseAndRememberIt) {
  std::string in = kStart + At(3000, "key auto") + At(3200, "key faster") + At(4000, "key slower") +
                   At(4200, "key slower");
  ASSERT_EQ(Run(in, 5000, {{"before", 3100}, {"faster", 3300}, {"slower", 4300}}), 0);
  Shot before = Get("before"), faster = Get("faster"), slower = Get("slower");
  ASSERT_TRUE(before.ok() && faster.ok() && slower.ok());
  EXPECT_GT(faster.Diff(before, 0, 0, 200, 20), 100) << "no notice of the new pace";
  EXPECT_GT(slower.Diff(faster, 0, 0, 200, 20), 20) << "the notice does not show the new pace";
  EXPECT_GT(faster.Ink(290, 4, 26, 18), 10) << "auto mode ended";
  std::vector<char> conf = ReadFile(dir + "config/tovan/player.conf");
  std::string text(conf.begin(), conf.end());
  EXPECT_NE(text.find("auto_pause_ms = 3000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("auto_pause_per_char_ms = 150\n"), std::string::npos) << text;
}

TEST_F(ReaderDemo, AutoModeTurnsAPageAfterItsPauseInVirtualTime) {
  // Page 1 has 37 characters and no voice: it turns 2000 + 37 x 100 ms after it is typed out.
  std::map<std::string, int> shots;
  for (int t = 4000; t < 14000; t += 50) shots["s" + std::to_string(t)] = t;
  ASSERT_EQ(Run(kStart + At(3000, "key auto"), 14000, shots), 0);
  // Typed out: the last change of the text before it is cleared by the turn.
  int complete = 0, turned = 0, last = -1;
  for (int t = 4000; t < 14000 && !turned; t += 50) {
    Shot s = Get("s" + std::to_string(t));
    ASSERT_TRUE(s.ok()) << t;
    int ink = s.Ink(kTextX, kTextY, kTextW, kTextH);
    if (last > 200 && ink < last / 2) turned = t;
    else if (ink != last) complete = t;
    last = ink;
  }
  ASSERT_GT(complete, 0) << "page 1 was never typed out";
  ASSERT_GT(turned, 0) << "auto mode did not turn page 1";
  EXPECT_GE(turned - complete, 5700 - 50);
  EXPECT_LE(turned - complete, 5700 + 100);
  // The marker shows in the top right corner while auto mode is on.
  Shot s = Get("s" + std::to_string(complete));
  Shot plain = Get("s4000");
  EXPECT_GT(s.Ink(290, 4, 26, 18), 10);
  (void)plain;
}

TEST_F(ReaderDemo, TapEndsAutoMode) {
  ASSERT_EQ(Run(kStart + At(3000, "key auto") + At(3500, "tap 10 10"), 16000,
                {{"waiting", 15900}, {"marker", 3400}, {"nomarker", 3700}}), 0);
  Shot w = Get("waiting"), m = Get("marker"), n = Get("nomarker");
  ASSERT_TRUE(w.ok() && m.ok() && n.ok());
  EXPECT_GT(m.Ink(290, 4, 26, 18), 10);
  EXPECT_EQ(n.Ink(290, 4, 26, 18), 0);
  EXPECT_GT(w.Ink(kTextX, kTextY, kTextW, kTextH), 200) << "page 1 should still wait";
}

// The voiced pages of the night on the hill: Natsu's (voice NATSU01, which the script waits
// for after the page) and the light's (HIKARI01, which the script stops when the page turns).
// Both have 25 characters and are typed out well before their voices end.
const char *const kVoices[] = {"NATSU01", "HIKARI01"};
const int kVoicedPageChars = 25;

// Short pauses for auto mode keep the runs short.
const std::string kShortPauses = "auto_pause_ms = 500\nauto_pause_per_char_ms = 10\n";
const int kShortPause = 500 + 10 * kVoicedPageChars;

// The capture starts with the player at tick 0 and runs along the virtual clock at 22050 Hz.
int CaptureMs(size_t sample) { return (int)(sample * 1000 / 22050); }
size_t CaptureSample(int ms) { return (size_t)ms * 22050 / 1000; }

// Where a voice of the game is heard in a capture between two times: the stretch of its
// decoding from 0.2 s on is looked for there, and so is its last loud stretch, where its start
// puts it (so the voice was heard to its end). Times in ms; start -1 when it is not heard.
struct HeardVoice {
  double match = 0, tail_match = 0;
  int start = -1, end = -1;
};

HeardVoice FindVoice(const std::string &dir, const demo_sound::Sound &cap, const char *voice,
                     int from_ms, int to_ms) {
  using namespace demo_sound;
  HeardVoice h;
  Sound ref = BankSound(dir, "tovan.dvc", voice);
  const size_t win = 22050 / 4, into = 22050 / 5;
  if (ref.s.size() < 2 * win + into) return h;
  size_t at = 0;
  h.match = BestMatch(cap, ref, into, win, CaptureSample(from_ms) + into, CaptureSample(to_ms), &at);
  if (h.match < 0.7) return h;
  size_t start = at - into;
  h.start = CaptureMs(start);
  h.end = CaptureMs(start + ref.s.size());
  size_t last = ref.s.size();
  while (last > into + win && fabs(ref.s[last - 1]) < 2000) last--;
  size_t tail = last - win;
  h.tail_match = BestMatch(cap, ref, tail, win, start + tail - 32, start + tail + 32);
  return h;
}

TEST_F(ReaderDemo, AutoModeTurnsAVoicedPageOnlyAfterItsVoiceAndThePause) {
  const std::string in = kStart + At(3000, "key auto");
  // First run, sound only: where each voice is heard.
  ASSERT_EQ(Run(in, 30000, {}, kShortPauses, true), 0);
  demo_sound::Sound cap = demo_sound::ReadWav(dir + "capture.wav");
  ASSERT_EQ(cap.rate, 22050);
  HeardVoice heard[2];
  for (int v = 0; v < 2; v++) {
    heard[v] = FindVoice(dir, cap, kVoices[v], v ? heard[0].end : 0, 30000);
    ASSERT_GE(heard[v].start, 0) << kVoices[v] << " is not heard (" << heard[v].match << ")";
    EXPECT_GT(heard[v].tail_match, 0.7) << kVoices[v] << " was cut short";
  }

  // Second run, the same input, so the same run on the virtual clock: shots every 100 ms while
  // each voiced page types, its voice plays and the pause runs, every 20 ms around the time the
  // page is due to turn (the pause after the voice's end).
  std::map<std::string, int> shots;
  std::vector<int> times[2];
  for (int v = 0; v < 2; v++) {
    int due = heard[v].end + kShortPause;
    for (int t = heard[v].start - 600; t < due - 200; t += 100) times[v].push_back(t);
    for (int t = due - 200; t < due + 200; t += 20) times[v].push_back(t);
    for (int t : times[v]) shots["a" + std::to_string(t)] = t;
  }
  ASSERT_EQ(Run(in, 30000, shots, kShortPauses), 0);
  for (int v = 0; v < 2; v++) {
    SCOPED_TRACE(kVoices[v]);
    std::vector<int> ink, marker;
    for (int t : times[v]) {
      Shot s = Get("a" + std::to_string(t));
      ASSERT_TRUE(s.ok()) << t;
      ink.push_back(s.Ink(kTextX, kTextY, kTextW, kTextH));
      marker.push_back(s.Ink(290, 4, 26, 18));
    }
    size_t end = 0;  // the first shot at the voice's end
    while (end + 1 < times[v].size() && times[v][end] < heard[v].end) end++;
    int page = ink[end];
    ASSERT_GT(page, 150) << "the voiced page is not shown when its voice ends";
    // The page's typing: back from the voice's end while the text only grew.
    size_t first = end, typed = end;
    while (first > 0 && ink[first - 1] > 0 && ink[first - 1] <= ink[first]) first--;
    while (typed > first && ink[typed - 1] == page) typed--;
    ASSERT_GT(first, 0u) << "the page's typing began before the shots";
    // The voice is the page's: it starts with the typing (heard after the output's queue of
    // four buffers of 2304 frames, 418 ms, at most).
    EXPECT_GE(heard[v].start, times[v][first - 1]);
    EXPECT_LE(heard[v].start, times[v][first] + 418);
    EXPECT_LE(times[v][typed], heard[v].end - 300) << "typed out too late to show the wait";
    // From typed out until the voice's end and the pause after it, the page stays as it is,
    // with the marker shown; then it turns.
    int due = heard[v].end + kShortPause;
    size_t turn = typed;
    while (turn < ink.size() && ink[turn] == page) {
      EXPECT_GT(marker[turn], 10) << "no marker at " << times[v][turn];
      turn++;
    }
    ASSERT_LT(turn, ink.size()) << "the page never turned";
    EXPECT_LT(ink[turn], page / 2) << "the page changed at " << times[v][turn] << " but did not turn";
    EXPECT_GE(times[v][turn], due) << "the page turned before its voice and the pause were over";
    // Late by the output's buffer in which the voice ended (104 ms at most), the step that
    // turns the page and the shots' 20 ms.
    EXPECT_LE(times[v][turn], due + 140);
    printf("%s: typed %d, voice %d..%d, due %d, turned by %d\n", kVoices[v], times[v][typed],
           heard[v].start, heard[v].end, due, times[v][turn]);
  }

  // A key without a meaning, or a tap, ends auto mode while the light's page waits for its
  // voice: the marker goes and no page turns by itself any more. The key leaves the page
  // waiting; the tap turns it, and the next page (which auto mode would have turned 2.2 s
  // after the voice) waits.
  int act_at = heard[1].end - 200, due = heard[1].end + kShortPause;
  for (const char *action : {"key other", "tap 160 100"}) {
    SCOPED_TRACE(action);
    ASSERT_EQ(Run(in + At(act_at, action), due + 4100,
                  {{"before", act_at - 20}, {"after", act_at + 40}, {"later", due + 2000},
                   {"latest", due + 4000}},
                  kShortPauses),
              0);
    Shot before = Get("before"), after = Get("after"), later = Get("later"), latest = Get("latest");
    ASSERT_TRUE(before.ok() && after.ok() && later.ok() && latest.ok());
    EXPECT_GT(before.Ink(290, 4, 26, 18), 10);
    EXPECT_EQ(after.Ink(290, 4, 26, 18), 0) << "the marker stayed";
    EXPECT_GT(later.Ink(kTextX, kTextY, kTextW, kTextH), 150);
    EXPECT_LT(latest.Diff(later, kTextX, kTextY, kTextW, kTextH), 40) << "a page turned by itself";
    int turned = later.Diff(before, kTextX, kTextY, kTextW, kTextH);
    if (action[0] == 'k') EXPECT_LT(turned, 40) << "the key turned the page";
    else EXPECT_GT(turned, 200) << "the tap did not turn the page";
  }
}

TEST_F(ReaderDemo, HistoryReplaysTheVoiceOfTheChosenPage) {
  // Pages 1 to 3 are read by taps, then Natsu's page (its voice long over) by a tap at 24 s;
  // the next page is typed out when the history key opens the history at 27 s: the pages 3, 4
  // (Natsu's, with its voice mark) and 5, the newest highlighted. A tap on Natsu's row plays
  // her voice again; later, from the page above it, down and C play it once more.
  const int open = 27000, tap = 27500, again = 30500;
  std::string in = kStart + At(7000, "tap 160 100") + At(12000, "tap 160 100") +
                   At(15500, "tap 160 100") + At(24000, "tap 160 100") + At(open, "key backlog") +
                   At(tap, "tap 160 130") + At(again - 200, "key up") + At(again - 100, "key down") +
                   At(again, "key c") + At(33500, "key b");
  ASSERT_EQ(Run(in, 34000,
                {{"pre", open - 100}, {"open", open + 200}, {"chosen", tap + 200}, {"closed", 33700}},
                "", true),
            0);
  Shot pre = Get("pre"), shown = Get("open"), chosen = Get("chosen"), closed = Get("closed");
  ASSERT_TRUE(pre.ok() && shown.ok() && chosen.ok() && closed.ok());
  // The voice mark at the right of Natsu's row only, the highlight moved to her row.
  auto mark = [](const Shot &s, int row) {
    return s.Ink(BACKLOG_BAR_X - 20, BACKLOG_TOP + BACKLOG_ROW_H * row + 4, 16, 16);
  };
  EXPECT_EQ(mark(shown, 0), 0);
  EXPECT_GT(mark(shown, 1), 10);
  EXPECT_EQ(mark(shown, 2), 0);
  EXPECT_GT(chosen.Diff(shown, 0, 24, 312, 216), 0);
  EXPECT_EQ(chosen.Diff(shown, 0, 24 + 2, 312, 68), 0) << "row 0 changed: the highlight is not on row 1";
  EXPECT_GT(shown.Diff(pre, 0, 0, 320, 160), 10000);
  EXPECT_EQ(closed.Diff(pre, 0, 0, 320, 160), 0) << "the history did not close";

  demo_sound::Sound cap = demo_sound::ReadWav(dir + "capture.wav");
  ASSERT_EQ(cap.rate, 22050);
  HeardVoice first = FindVoice(dir, cap, "NATSU01", 0, open);
  HeardVoice none = FindVoice(dir, cap, "NATSU01", open, tap);
  HeardVoice replay = FindVoice(dir, cap, "NATSU01", tap, again);
  HeardVoice replay2 = FindVoice(dir, cap, "NATSU01", again, 34000);
  EXPECT_GE(first.start, 0) << "the voice was not heard with its page";
  EXPECT_LT(none.match, 0.45) << "opening the history played the voice";
  for (const HeardVoice *h : {&replay, &replay2}) {
    int chosen_at = h == &replay ? tap : again;
    ASSERT_GE(h->start, 0) << "the voice was not played again (" << h->match << ")";
    EXPECT_LE(h->start, chosen_at + 418) << "the voice came long after the choice";
    EXPECT_GT(h->tail_match, 0.7) << "the replayed voice was cut short";
    printf("replay: chosen %d, heard %d..%d (%.3f, tail %.3f)\n", chosen_at, h->start, h->end,
           h->match, h->tail_match);
  }
}

TEST_F(ReaderDemo, QuickSaveThenQuickLoadReturnsToTheSavedPage) {
  std::string in = kStart + At(7000, "key quicksave") + At(7500, "tap 160 100") +
                   At(12000, "tap 160 100") + At(15000, "key quickload");
  ASSERT_EQ(Run(in, 19000, {{"saved", 6900}, {"notice", 7100}, {"later", 14900}, {"back", 18900}}),
            0);
  Shot saved = Get("saved"), notice = Get("notice"), later = Get("later"), back = Get("back");
  ASSERT_TRUE(saved.ok() && notice.ok() && later.ok() && back.ok());
  EXPECT_GT(notice.Ink(4, 4, 140, 18), 30) << "no notice of the quick save";
  EXPECT_GT(later.Diff(saved, kTextX, kTextY, kTextW, kTextH), 200);
  EXPECT_EQ(back.Diff(saved, 0, 0, 320, 160), 0) << "the quick load did not bring page 1 back";
  EXPECT_LT(back.Diff(saved, kTextX, kTextY, kTextW, kTextH), 40);
  EXPECT_EQ(ReadFile(dir + "tovan.qsv").size(), 16u + 19780u);
}

TEST_F(ReaderDemo, OverwritingAUsedSlotAsksFirst) {
  // Slot 0 saved at page 1 (empty: no question), then at page 2 the save asks: B says no; then
  // it asks again and はい (pointed at with the pointer, no button) overwrites.
  auto save0 = [](int t) {
    return At(t, "key b") + At(t + 100, "key down") + At(t + 200, "key c") +
           At(t + 300, "key down") + At(t + 400, "key c");
  };
  std::string in = kStart + save0(7000) + At(8000, "tap 160 100") + save0(13000) +
                   At(14000, "key b") + save0(15000) + At(15900, "hover 160 123") +
                   At(16100, "key c");
  ASSERT_EQ(Run(in, 16500, {{"ask", 13800}, {"no", 14300}, {"ask2", 16000}}), 0);
  Shot ask = Get("ask"), no = Get("no"), ask2 = Get("ask2");
  ASSERT_TRUE(ask.ok() && no.ok() && ask2.ok());
  // The box in the middle, face-coloured like the menus, gone after B.
  EXPECT_EQ(ask.At(160, 110), 0xC618);
  EXPECT_NE(no.At(160, 110), 0xC618);
  // The pointer over はい highlights it.
  int highlight = 0;
  for (int x = 120; x < 200; x++) highlight += ask2.At(x, 123) == 0x7BFF;
  EXPECT_GT(highlight, 20);
  EXPECT_NE(SlotText(0).find("\x81\x75"), std::string::npos) << "slot 0 holds page 2 (with 「)";
}

TEST_F(ReaderDemo, SaveFileOfTheOlderReadMarksLoadsAndPlays) {
  // A save made in the forest; then the file is given the read marks of the older numbering
  // (only flag 0, shared by every message) as a save of an older version has them.
  auto taps = [](int from, int to) {
    std::string out;
    for (int t = from; t < to; t += 300) out += At(t, "tap 60 97");
    return out;
  };
  std::string save = At(16000, "key b") + At(16100, "key down") + At(16200, "key c") +
                     At(16300, "key down") + At(16400, "key c");
  ASSERT_EQ(Run(kStart + taps(3000, 15500) + save, 17000), 0);
  std::vector<char> sav = ReadFile(dir + "tovan.sav");
  ASSERT_EQ(sav.size(), (size_t)SAVE_FILE_SIZE);
  ASSERT_EQ(sav[266496 + 19776], 1) << "slot 0 was not saved";
  memset(sav.data(), 0, 266240);
  sav[0] = 1;
  sav[563196] = 2;  // 既読自動: nothing may count as read through flag 0
  std::ofstream(dir + "tovan.sav", std::ios::binary).write(sav.data(), (std::streamsize)sav.size());

  // つづきから, slot 0: the forest page comes back and waits (not skipped), and taps play on.
  std::string load = At(300, "tap 10 10") + At(1800, "move 160 175") + At(2000, "tap 160 175") +
                     At(2400, "key down") + At(2500, "key c");
  ASSERT_EQ(Run(load + taps(9000, 40000), 40000, {{"loaded", 5000}, {"still", 8500}, {"end", 39900}}), 0);
  Shot loaded = Get("loaded"), still = Get("still"), end = Get("end");
  ASSERT_TRUE(loaded.ok() && still.ok() && end.ok());
  EXPECT_GT(loaded.Ink(kTextX, kTextY, kTextW, kTextH), 100) << "the saved page is not shown";
  EXPECT_EQ(still.Diff(loaded, 0, 0, 320, 160), 0) << "the loaded page did not wait";
  EXPECT_GT(end.Diff(loaded, 0, 0, 320, 160), 10000) << "the game did not play on";
}

}  // namespace
