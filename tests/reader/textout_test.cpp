// The text of pages as readers see it: scripts' markup expanded as a message command expands
// it, then turned into UTF-8 page by page; every page ends where the message window turns it.
// Also the choice list, the stream line, the extra glyphs' file, and the line stream written
// through a FIFO that nobody reads.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/textfeed.h"
#include "player/gfx/message.h"
#include "player/script/gamestate.h"
#include "player/system/textout.h"

namespace {

std::string Sjis(const std::string &utf8) {
  std::vector<char> out(utf8.size() * 2 + 8);
  EXPECT_GE(Plat_Utf8ToSjis(utf8.c_str(), out.data(), out.size()), 0) << utf8;
  return out.data();
}

// The message text a script's markup gives (as the message command appends it).
std::string Expanded(const std::string &markup) {
  char out[GS_MSG_TEXT_SIZE];
  Msg_Expand(markup.c_str(), out, sizeof out);
  return std::string(out, (size_t)Msg_TextLength(out, sizeof out));
}

struct Pages {
  std::string name;
  std::vector<std::string> bodies;
  std::vector<int> ends;
};

// Every page of a message text, each from the start of the buffer as the page turn leaves it.
Pages AllPages(const std::string &speaker, const std::string &text) {
  Pages p;
  char buf[GS_MSG_TEXT_SIZE] = {};
  memcpy(buf, text.data(), text.size() < sizeof buf ? text.size() : sizeof buf - 1);
  int pos = 0;
  for (int guard = 0; guard < 20; guard++) {
    TextPage page;
    Text_FromPage(speaker.c_str(), (int)speaker.size() + 1, buf + pos, GS_MSG_TEXT_SIZE - pos, 0,
                  0, 0, &page);
    if (page.end == 0) break;
    p.name = page.name;
    p.bodies.push_back(page.body);
    p.ends.push_back(pos + page.end);
    pos += page.end;
  }
  return p;
}

class TextOut : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&g_game, 0, sizeof g_game);
    Text_ResetExtraGlyphs();
  }
  void TearDown() override { Text_ResetExtraGlyphs(); }
};

// 47 columns a line: 23 double-byte characters and one more run past the window's width.
const std::string k24 = "あいうえおかきくけこさしすせそたちつてとなにぬね";

TEST_F(TextOut, PagesFromRealMarkup) {
  memcpy(g_game.names[0], Sjis("ナツ").c_str(), 4);
  Text_SetExtraGlyph(1, 0x2605);  // ★
  struct Case {
    const char *what;
    std::string speaker, markup;
    std::string name;
    std::vector<std::string> pages;
  } cases[] = {
      {"plain with its own line break", "", "夕やけの丘で、\x0A草のにおい。", "", {"夕やけの丘で、\n草のにおい。"}},
      {"speaker, colour and pauses removed", "ひかり", "[c255,230,150]「こんばんは。[w300]まよったの？」[cd]",
       "ひかり", {"「こんばんは。まよったの？」"}},
      {"the window's wrap is dropped", "", k24 + k24, "", {k24 + k24}},
      {"a trailing line break starts no line", "", "おわり。\x0A", "", {"おわり。"}},
      {"the no-wait code is not text", "", "（タッチしてね）\x5C", "", {"（タッチしてね）"}},
      {"extra glyphs: a named one and one without a character", "", "[&1] ひかり [&7]", "",
       {"★ ひかり \xEF\xBF\xBD"}},
      {"a character name from the record", "[$8]", "[$8]です。", "ナツ", {"ナツです。"}},
      {"three lines, then a page break", "",
       "一\x0A二\x0A三\x0A四\x0A五", "", {"一\n二\n三", "四\n五"}},
      {"wrapped lines count toward the page", "", k24 + k24 + "\x0A" "次\x0A" "後", "",
       {k24 + k24 + "\n次", "後"}},
      {"closing punctuation hangs, the page ends after it", "",
       "あいうえおかきくけこさしすせそたちつてとなにぬa。\x0A二\x0A三\x0A四", "",
       {"あいうえおかきくけこさしすせそたちつてとなにぬa。\n二\n三", "四"}},
      {"half-width katakana, an odd run and a tag behind one", "", "ｱｲｳ[w100]ｴ[c1,1,1]ｵ", "",
       {"ｱｲｳｴｵ"}},
  };
  for (const Case &c : cases) {
    std::string text = Expanded(Sjis(c.markup));
    char speaker[32] = {};
    Msg_Expand(Sjis(c.speaker).c_str(), speaker, sizeof speaker);
    Pages p = AllPages(speaker, text);
    EXPECT_EQ(p.name, c.name) << c.what;
    EXPECT_EQ(p.bodies, c.pages) << c.what;
    // The window turns each page exactly where the text ends it.
    memset(g_game.msg_text, 0, sizeof g_game.msg_text);
    memcpy(g_game.msg_text, text.data(), text.size());
    int pos = 0;
    for (size_t i = 0; i < p.ends.size(); i++) {
      Msg_Redraw();
      EXPECT_EQ(pos + g_game.text_pos, p.ends[i]) << c.what << ", page " << i;
      int len = Msg_TextLength(g_game.msg_text, GS_MSG_TEXT_SIZE);
      int at = g_game.text_pos;
      memmove(g_game.msg_text, g_game.msg_text + at, (size_t)(len - at));
      memset(g_game.msg_text + (len - at), 0, (size_t)(GS_MSG_TEXT_SIZE - (len - at)));
      pos += at;
    }
  }
}

TEST_F(TextOut, BytesWithoutASureCharacterBecomeTheReplacementCharacter) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"\x85\x40", "\xEF\xBF\xBD"},          // a row the code page leaves empty
      {"\xF5\x40", "\xEF\xBF\xBD"},          // user-defined area: no sure character
      {"\xA0", "\xEF\xBF\xBD"},              // a single byte without a character
      {"\x81\x20" "a", "\xEF\xBF\xBD" "a"},  // a bad second byte takes its cell, as drawn
      {"a\x09" "b\x0D", "ab"},               // control bytes draw nothing and give nothing
      {std::string("\xF1\x00", 2) + "x", "\xEF\xBF\xBD" "x"},  // extra glyph 0, unnamed
      {"\x81\x60\x81\x5F", "～＼"},          // the code page's own characters
  };
  for (const Case &c : cases) {
    TextPage p;
    Text_FromPage("", 1, c.bytes.data(), (int)c.bytes.size(), 0, 0, 0, &p);
    EXPECT_EQ(std::string(p.body), c.want);
  }
}

TEST_F(TextOut, ContinuedPageFromWhereTheWindowStands) {
  // Text added to a page on screen: from its position, on the line the window is on.
  std::string text = Expanded(Sjis("一\x0A二\x5C")) + Expanded(Sjis("三\x0A四\x0A五"));
  int first = (int)Expanded(Sjis("一\x0A二\x5C")).size();
  TextPage p;
  Text_FromPage("", 1, text.c_str(), (int)text.size(), first, 2, 1, &p);
  EXPECT_EQ(std::string(p.body), "三\n四");  // the page ends on its third line
}

TEST_F(TextOut, ChoicesNamesAndTheStreamLine) {
  char texts[2][GS_CHOICE_TEXT_SIZE] = {};
  Msg_Expand(Sjis("森の小道をいく").c_str(), texts[0], GS_CHOICE_TEXT_SIZE);
  Msg_Expand(Sjis("[c1,2,3]川ぞい[&2]").c_str(), texts[1], GS_CHOICE_TEXT_SIZE);
  Text_SetExtraGlyph(2, 0x266A);
  TextPage p;
  Text_FromChoices(&texts[0][0], GS_CHOICE_TEXT_SIZE, 2, &p);
  EXPECT_EQ(std::string(p.body), "森の小道をいく\n川ぞい♪");
  char out[256];
  Text_StreamLine(&p, out, sizeof out);
  EXPECT_STREQ(out, "\t森の小道をいく\\n川ぞい♪\n");

  std::string text = Sjis("「あ、\x0Aうちだ！」");
  Text_FromPage("A\\B", 4, text.c_str(), (int)text.size(), 0, 0, 0, &p);
  Text_StreamLine(&p, out, sizeof out);
  EXPECT_STREQ(out, "A\\\\B\t「あ、\\nうちだ！」\n");
  Text_Joined(&p, out, sizeof out);
  EXPECT_STREQ(out, "A\\B\n「あ、\nうちだ！」");
  // A stream line that does not fit still ends with its newline.
  Text_StreamLine(&p, out, 8);
  EXPECT_EQ(strlen(out), 7u);
  EXPECT_EQ(out[6], '\n');
}

std::string TempDir() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovan_textout_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) + "/" : "";
}

TEST_F(TextOut, ExtraGlyphFileNamesCellsAndRefusesWhatIsNoCharacter) {
  std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "FONTEX.txt") << "# cells\n0 = ♥\n1=U+2605\n 3 = U+1F4A7 \n"
                                       "4 = ab\n5 = U+0007\n6 = U+E000\n300 = x\nnonsense\n7 = \xC0\x80\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Text_LoadExtraGlyphs((dir + "FONTEX.txt").c_str()), 3);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("6 lines ignored (first at line 5)"), std::string::npos) << err;
  EXPECT_EQ(Text_ExtraGlyph(0), 0x2665u);
  EXPECT_EQ(Text_ExtraGlyph(1), 0x2605u);
  EXPECT_EQ(Text_ExtraGlyph(3), 0x1F4A7u);
  for (int n : {2, 4, 5, 6, 7}) EXPECT_EQ(Text_ExtraGlyph(n), 0u) << n;
  std::string text = "\xF1\x03\xF1\x04";
  TextPage p;
  Text_FromPage("", 1, text.c_str(), 4, 0, 0, 0, &p);
  EXPECT_EQ(std::string(p.body), "\xF0\x9F\x92\xA7\xEF\xBF\xBD");
  EXPECT_EQ(Text_LoadExtraGlyphs((dir + "none.txt").c_str()), 0);  // missing: all unnamed
  EXPECT_EQ(Text_ExtraGlyph(0), 0u);
  system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(TextOut, AFifoNobodyReadsNeverBlocksAndDropsWithOneWarning) {
  std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  std::string fifo = dir + "text.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(LineOut_Open(fifo.c_str()));  // no reader: opening does not wait
  std::string line(1000, 'x');
  line += "\n";
  testing::internal::CaptureStderr();
  int written = 0, dropped = 0;
  for (int i = 0; i < 200; i++) (LineOut_Write(line.data(), line.size()) ? written : dropped)++;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GT(written, 10);  // the pipe's buffer took some
  EXPECT_GT(dropped, 0);   // and the rest went without waiting
  size_t first = err.find("not keeping up");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("not keeping up", first + 1), std::string::npos) << "warned more than once";
  // A reader that comes later gets whole lines from the start.
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::vector<char> got(line.size() * 3);
  ASSERT_EQ(read(fd, got.data(), got.size()), (ssize_t)got.size());
  EXPECT_EQ(std::string(got.data(), line.size()), line);
  close(fd);
  LineOut_Close();
  system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

// The feed starts only where it can really listen, and says why not otherwise.
TEST(TextFeedStart, ListensOnlyOnAnAddressOfThisMachineAndAFreePort) {
  struct Case {
    const char *address;
    bool starts;
    const char *says;
  } cases[] = {
      {"127.0.0.1", true, ""},
      {"::1", true, ""},
      {"10.255.255.1", false, "not a numeric address of this machine"},
      {"localhost", false, "not a numeric address of this machine"},
      {"", false, "no address"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    int ok = WsFeed_Start(c.address, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok != 0, c.starts) << c.address;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.address << ": " << err;
    if (ok) {
      EXPECT_GT(WsFeed_Port(), 0);
      int port = WsFeed_Port();
      WsFeed_Send("x", 1);  // no client: nothing waits for it
      WsFeed_Stop();
      EXPECT_EQ(WsFeed_Port(), 0);
      // A port in use is refused, and nothing is left running.
      if (strcmp(c.address, "127.0.0.1") == 0) {
        ASSERT_TRUE(WsFeed_Start(c.address, 0));
        port = WsFeed_Port();
        WsFeed_Stop();
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, (sockaddr *)&sa, sizeof sa) == 0 && listen(fd, 1) == 0) {
          testing::internal::CaptureStderr();
          EXPECT_FALSE(WsFeed_Start(c.address, port));
          err = testing::internal::GetCapturedStderr();
          EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
          EXPECT_EQ(WsFeed_Port(), 0);
        }
        close(fd);
      }
    }
  }
}

}  // namespace
