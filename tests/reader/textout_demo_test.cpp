// The story's text out of the demo game, headless: the --text-out stream of a whole route
// against a table written from the demo's scripts, and the WebSocket feed with real clients
// (Debian's python3-websockets under /usr/bin/python3, tests/reader/feed_clients.py): every client receives every page as the
// game shows it, 30 at once, a client connecting mid-game gets the page on screen first, a
// client that never reads is dropped while the others keep up, bad handshakes, garbage and a
// huge frame change nothing, and with the feed off nothing listens (ss).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/formats.h"
#include "tests/demo/demo_shot.h"
#include "tests/game/game_builder.h"

namespace {

using demo_shot::Shell;

const std::string kDemo = TOVAN_DEMO;
const std::string kBin = TOVAN_BIN;
const std::string kClients = std::string(TOVAN_SOURCE) + "/tests/reader/feed_clients.py";

// The forest route of the demo, page by page as its scripts write it (SCENE1, ROUTE's MORI,
// ENDING with the first answer), in stream form: name, tab, text with \n for line breaks.
// Markup is gone; [&1] and [&0] are the star and the heart the demo's FONTEX.txt names.
const char *const kForestRoute[] = {
    "\t夕やけの丘で、ナツはひとり空をながめていた。\\n草のにおいと、とおくの鳥の声。",
    "ナツ\t「きれいだなあ……。もうすこしだけ、\\n　ここにいようかな。」",
    "\tけれど、日がしずむのは\\n思ったよりずっと早かった。",
    "ナツ\t「あれ？　ここ、どこ……？\\n　道が、見えない……。」",
    "\tそのとき、ナツの目の前に、\\nちいさなひかりがふわりとうかんだ。",
    "ひかり\t「こんばんは。まよったの？」",
    "ナツ\t「ひかりが……しゃべった！？」",
    "ひかり\t「こっちだよ。\\n　おうちまで、あんないしてあげる。」",
    "\tひかりは丘のふもとで、ふたつの道をてらした。\\nひとつは森へ、ひとつは川ぞいへ。",
    "\t森の小道をいく\\n川ぞいの道をいく",
    "\t森の中は、しんとしずかだった。\\n足もとで、ほたるがいくつもまたたいている。",
    "ナツ\t「わあ、ほたるだ……！」",
    "ひかり\t「この森はね、むかし、\\n　きみのおばあさんも通った道なんだよ。」",
    "\t……ちいさいころ、おばあちゃんが話してくれた。\\n「道にまよったら、ひかりをさがしなさい」って。",
    "ナツ\t「おばあちゃん……。」",
    "ひかり\t「さあ、もうすぐ森をぬけるよ。」",
    "\t丘をこえると、村のあかりが見えてきた。",
    "ナツ\t「あ、うちだ！」",
    "ひかり\t「ここまでだね。」",
    "\t「ありがとう」と言う\\nだまって手をふる",
    "ナツ\t「ありがとう。また会える？」",
    "ひかり\t「またね。道にまよったら、空を見て。」",
    "\tひかりは、星のひとつになった。\\nナツは、いつまでもその星を見あげていた。",
    "\t★ ナツのむねにも、ちいさなひかりがともった。 ♥",
    "\t～　おしまい　～",
};
const int kPages = (int)(sizeof kForestRoute / sizeof kForestRoute[0]);

std::string ExpectedStream() {
  std::string s;
  for (const char *l : kForestRoute) s += std::string(l) + "\n";
  return s;
}

// A stream line as the feed sends it: the name on a line of its own, the text's breaks real.
std::string AsFeedText(const std::string &line) {
  size_t tab = line.find('\t');
  std::string name = line.substr(0, tab), body, raw = line.substr(tab + 1);
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\\' && i + 1 < raw.size()) body += raw[++i] == 'n' ? '\n' : raw[i];
    else body += raw[i];
  }
  return name.empty() ? body : name + "\n" + body;
}

std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Skips the movie, starts at the title, then taps every 400 ms where the first choice lies:
// each tap completes or turns a page, ends a wait or picks the first choice. Extra lines go in
// by their time (the input script runs its lines in file order); at the same time they come
// first.
std::string RouteInput(const std::string &extra = "") {
  std::string s = "300 tap 10 10\n1800 move 160 150\n2000 tap 160 150\n";
  for (int t = 3000; t < 200000; t += 400) s += std::to_string(t) + " tap 60 95\n";
  std::vector<std::pair<long, std::string>> lines;
  for (const std::string *part : {&extra, (const std::string *)&s}) {
    std::istringstream in(*part);
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.emplace_back(atol(l.c_str()), l);
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::string out;
  for (auto &l : lines) out += l.second + "\n";
  return out;
}

// The JSON report of feed_clients.py, read with python itself into one text per line.
std::vector<std::vector<std::string>> Readers(const std::string &report, const char *key) {
  std::string out = report + "." + key;
  Shell("/usr/bin/python3 -c \"import json,sys; r=json.load(open(sys.argv[1],encoding='utf-8'));"
        "v=r.get(sys.argv[2],[]); v=[v] if v and isinstance(v[0],str) else v;"
        "open(sys.argv[3],'w',encoding='utf-8').write(''.join(chr(30).join(m.replace(chr(31),'')"
        " for m in c)+chr(31) for c in v))\" '" + report + "' " + key + " '" + out + "'");
  std::string all = ReadText(out);
  std::vector<std::vector<std::string>> clients;
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find('\x1f', pos);
    std::string c = all.substr(pos, end - pos);
    std::vector<std::string> msgs;
    for (size_t p = 0; !c.empty() && p <= c.size();) {
      size_t e = c.find('\x1e', p);
      if (e == std::string::npos) e = c.size();
      msgs.push_back(c.substr(p, e - p));
      p = e + 1;
    }
    clients.push_back(msgs);
    pos = end + 1;
  }
  return clients;
}

class TextOutDemo : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    dir = Tg_TempDir("textout_demo");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(Shell("cp -r '" + kDemo + "/tovan.dat' '" + kDemo + "/tovan.dfn' '" + kDemo +
                    "/tovan.dsn' '" + kDemo + "/tovan.dvc' '" + kDemo + "/BGM' '" + kDemo +
                    "/FONTEX.txt' '" + dir + "'"),
              0)
        << "the demo game in " << kDemo << " is not built";
  }
  void TearDown() override {
    Shell("[ -f '" + dir + "pid' ] && kill $(cat '" + dir + "pid') 2>/dev/null");
    if (!HasFailure()) Shell("rm -rf '" + dir + "'");
  }
  void Conf(const std::string &text) {
    Shell("mkdir -p '" + dir + "config/tovan'");
    std::ofstream(dir + "config/tovan/player.conf") << text;
  }
  std::string Command(const std::string &input, const std::string &flags) {
    std::ofstream(dir + "input.txt") << input;
    return "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "config' exec '" + kBin +
           "/player' --backend headless --game . --input input.txt --run-for 200000 " + flags;
  }
  // Starts the player in the background; its exit status lands in rc.
  void Start(const std::string &input, const std::string &flags) {
    Shell("rm -f '" + dir + "rc' '" + dir + "pid'; ( (" + Command(input, flags) +
          " >out.txt 2>err.txt) & echo $! >'" + dir + "pid'; wait $!; echo $? >'" + dir +
          "rc') >/dev/null 2>&1 &");
    for (int i = 0; i < 500 && Pid().empty(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The port the feed listens on, as the player says on stderr; 0 when it did not say in time.
  int FeedPort() {
    std::regex re("text feed at ws://127\\.0\\.0\\.1:([0-9]+)/");
    for (int i = 0; i < 1000; i++) {
      std::smatch m;
      std::string err = ReadText(dir + "err.txt");
      if (std::regex_search(err, m, re)) return atoi(m[1].str().c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  int Wait() {
    for (int i = 0; i < 6000; i++) {
      std::string rc = ReadText(dir + "rc");
      if (!rc.empty()) return atoi(rc.c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string Pid() {
    std::string p = ReadText(dir + "pid");
    while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
    return p;
  }
  // Listening TCP sockets of the player, as ss shows them.
  std::string Listening() {
    Shell("ss -ltnpH > '" + dir + "ss.txt' 2>&1");
    std::string all = ReadText(dir + "ss.txt"), mine;
    std::istringstream in(all);
    for (std::string l; std::getline(in, l);)
      if (l.find("pid=" + Pid() + ",") != std::string::npos) mine += l + "\n";
    return mine;
  }
};

TEST_F(TextOutDemo, StreamHasEveryPageOfTheRouteOnceInOrder) {
  ASSERT_EQ(Shell(Command(RouteInput(), "--text-out - >out.txt 2>err.txt")), 0) << ReadText(dir + "err.txt");
  EXPECT_EQ(ReadText(dir + "out.txt"), ExpectedStream());
  // Into a file the same, and the feed stays off by default.
  ASSERT_EQ(Shell(Command(RouteInput(), "--text-out pages.txt 2>err.txt")), 0);
  EXPECT_EQ(ReadText(dir + "pages.txt"), ExpectedStream());
  EXPECT_EQ(ReadText(dir + "err.txt").find("text feed"), std::string::npos);
}

TEST_F(TextOutDemo, FeedGivesEveryPageToThirtyClientsWhateverOthersSend) {
  Conf("text_feed = on\ntext_feed_port = 0\n");
  Start(RouteInput("0 wait-for go\n"), "--text-out pages.txt");
  int port = FeedPort();
  ASSERT_GT(port, 0) << ReadText(dir + "err.txt");
  // Bound to the loopback address only.
  std::string ss = Listening();
  EXPECT_NE(ss.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << ss;
  for (const char *any : {"0.0.0.0:", "*:", "[::]:"})
    EXPECT_EQ(ss.find(std::string(any) + std::to_string(port)), std::string::npos) << ss;
  ASSERT_EQ(Shell("/usr/bin/python3 '" + kClients + "' --port " + std::to_string(port) +
                  " --clients 30 --talk --abuse --go '" + dir + "go' --out '" + dir + "r.json'"),
            0);
  ASSERT_EQ(Wait(), 0) << ReadText(dir + "err.txt");
  // The game went as it goes without clients: the same pages in the stream.
  EXPECT_EQ(ReadText(dir + "pages.txt"), ExpectedStream());
  std::vector<std::string> want;
  for (const char *l : kForestRoute) want.push_back(AsFeedText(l));
  auto readers = Readers(dir + "r.json", "readers");
  ASSERT_EQ(readers.size(), 30u);
  for (size_t i = 0; i < readers.size(); i++) EXPECT_EQ(readers[i], want) << "client " << i;
  std::string report = ReadText(dir + "r.json");
  // The bad handshake and the garbage were refused; the huge frame went to a real WebSocket.
  std::regex refused("\"(handshake|garbage)\": \"(closed|HTTP/1\\.[01] 4[0-9][0-9][^\"]*)\"");
  EXPECT_EQ(std::distance(std::sregex_iterator(report.begin(), report.end(), refused),
                          std::sregex_iterator()), 2) << report;
  EXPECT_NE(report.find("\"huge\": \"HTTP/1.1 101"), std::string::npos) << report;
}

TEST_F(TextOutDemo, ClientConnectingMidGameGetsThePageOnScreenFirst) {
  Conf("text_feed = on\ntext_feed_port = 0\n");
  // At 20 s of virtual time the game holds until the late client is in.
  Start(RouteInput("0 wait-for go\n20000 wait-for late-go\n"), "");
  int port = FeedPort();
  ASSERT_GT(port, 0);
  ASSERT_EQ(Shell("/usr/bin/python3 '" + kClients + "' --port " + std::to_string(port) +
                  " --clients 1 --late-go '" + dir + "late-go' --go '" + dir + "go' --out '" +
                  dir + "r.json'"),
            0);
  ASSERT_EQ(Wait(), 0);
  auto readers = Readers(dir + "r.json", "readers");
  auto late = Readers(dir + "r.json", "late");
  std::string report = ReadText(dir + "r.json");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex("\"late_at\": ([0-9]+)"))) << report;
  size_t held = (size_t)atoi(m[1].str().c_str());
  ASSERT_EQ(readers.size(), 1u);
  ASSERT_EQ(late.size(), 1u);
  ASSERT_EQ((int)readers[0].size(), kPages);
  ASSERT_GE(held, 2u) << "the hold came before the game was under way";
  // The page on screen when it came first, then every later one.
  EXPECT_EQ(late[0], std::vector<std::string>(readers[0].begin() + (long)held - 1, readers[0].end()));
}

TEST_F(TextOutDemo, FeedOffNothingListens) {
  Start("0 wait-for go\n", "");  // no player.conf: the feed is off by default
  ASSERT_FALSE(Pid().empty());
  // Past the start of the text outputs once the archive is mapped; then held at the gate.
  bool mapped = false;
  for (int i = 0; i < 1000 && !mapped; i++) {
    mapped = ReadText("/proc/" + Pid() + "/maps").find("tovan.dat") != std::string::npos;
    if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(mapped) << "the player did not get as far as its game";
  std::string l;
  for (int i = 0; i < 5; i++) {  // while the player runs, held at its gate
    l += Listening();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(l, "");
  EXPECT_EQ(ReadText(dir + "rc"), "") << "the player did not wait at its gate";
  Shell("touch '" + dir + "go'");
  EXPECT_EQ(Wait(), 0);
}

// A game of many long pages turned by a skip that never stops: far more text than the
// socket buffers of a client that never reads can hold.
TEST_F(TextOutDemo, ClientThatNeverReadsIsDroppedWhileTheOthersKeepUp) {
  TestGame g;
  Tg_Begin(&g, "textout_flood");
  Tg_AddWindowImages(&g);
  std::string err;
  ASSERT_TRUE(Tg_AddScript(&g, "BOOT",
                           "    showwindow\n    set v1, 0\ntop:\n"
                           "    msg \"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
                           "\\x0Aあいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん\"\n"
                           "    add v1, 1\n    lt v2, v1, 4000\n    jumpif v2, @top\n    wait -1\n",
                           &err)) << err;
  ASSERT_TRUE(Tg_Write(&g, &err)) << err;
  // Skipping at every page (常時可能), with the window's text at once.
  std::vector<uint8_t> sav(SAVE_FILE_SIZE, 0);
  int32_t fields[] = {SAVE_SKIP_ALWAYS, 0, 3, 0, 7, 7, 10};
  memcpy(&sav[563196], fields, sizeof fields);
  std::ofstream(g.dir + "tovan.sav", std::ios::binary).write((const char *)sav.data(), (std::streamsize)sav.size());
  Shell("rm -rf '" + dir + "' && mv '" + g.dir + "' '" + dir + "'");
  Conf("text_feed = on\ntext_feed_port = 0\n");
  std::ofstream(dir + "input.txt");
  Start("0 wait-for go\n10 press ctrl\n", "--text-out pages.txt");
  int port = FeedPort();
  ASSERT_GT(port, 0) << ReadText(dir + "err.txt");
  ASSERT_EQ(Shell("/usr/bin/python3 '" + kClients + "' --port " + std::to_string(port) +
                  " --clients 2 --silent 1 --go '" + dir + "go' --out '" + dir + "r.json'"),
            0);
  ASSERT_EQ(Wait(), 0) << ReadText(dir + "err.txt");
  std::string stream = ReadText(dir + "pages.txt");
  int pages = (int)std::count(stream.begin(), stream.end(), '\n');
  EXPECT_EQ(pages, 4000);
  auto readers = Readers(dir + "r.json", "readers");
  ASSERT_EQ(readers.size(), 2u);
  for (auto &r : readers) EXPECT_EQ((int)r.size(), pages);
  EXPECT_NE(ReadText(dir + "err.txt").find("a client that did not keep up was dropped"),
            std::string::npos);
}

}  // namespace
