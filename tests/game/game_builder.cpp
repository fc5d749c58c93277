/*
 * Builds a small playable game on disk for tests. Scripts and images become byte blocks in
 * `entries` and effects collect in `effects`, all in memory until Tg_Write packs the first two
 * into the archive and the effects into a sound bank. Music is the exception: it goes to the game
 * folder as soon as it is added. Tg_Begin has to run first, since it makes the folder and empties
 * both collections. Sounds are synthesised as WAV and encoded by the external `lame` command, so
 * adding one fails where that is not installed.
 */
#include "tests/game/game_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/archive.h"
#include "common/formats.h"
#include "tools/scenario/scn.h"

// mkdtemp overwrites the XXXXXX in place, hence the writable copy with its own terminating zero.
// The folder exists on return and is the caller's to delete. The result ends in a slash so that
// file names can be appended directly; an empty string means failure.
std::string Tg_TempDir(const char *tag) {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovan_" + tag + "_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return "";
  return std::string(buf.data()) + "/";
}

void Tg_Begin(TestGame *g, const char *tag) {
  g->dir = Tg_TempDir(tag);
  g->entries.clear();
  g->effects.clear();
}

// The name is the key, so adding a script again replaces the earlier one: a test can put its own
// TITLE over the default. A source that does not assemble leaves the entry as it was.
bool Tg_AddScript(TestGame *g, const char *name, const std::string &source, std::string *err) {
  std::vector<uint8_t> bytes;
  if (!Scn_Assemble(source.data(), source.size(), name, &bytes, err)) return false;
  g->entries[std::string(name) + ".WBI"] = bytes;
  return true;
}

// The block is the header, then w x h 16-bit pixels, then one alpha byte per pixel if `alpha` is
// given. A 312 x 72 frame has 22464 pixels, so 44928 bytes of colour and 22464 of alpha follow the
// header.
void Tg_AddImage(TestGame *g, const char *name, uint32_t w, uint32_t h,
                 std::function<uint16_t(int, int)> pixel, std::function<uint8_t(int, int)> alpha) {
  size_t n = (size_t)w * h;
  std::vector<uint8_t> bytes(IMG_HEADER_SIZE + n * (alpha ? 3 : 2));
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, alpha ? (uint32_t)IMG_ALPHA_PRESENT : 0u};
  memcpy(bytes.data(), &hdr, sizeof hdr);
  uint16_t *px = (uint16_t *)(bytes.data() + IMG_HEADER_SIZE);
  // Without alpha this points just past the block, so it may be written only under the `alpha`
  // test below.
  uint8_t *a = bytes.data() + IMG_HEADER_SIZE + n * 2;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      px[y * w + x] = pixel((int)x, (int)y);
      if (alpha) a[y * w + x] = alpha((int)x, (int)y);
    }
  g->entries[std::string(name) + ".WBM"] = bytes;
}

void Tg_AddSolid(TestGame *g, const char *name, uint32_t w, uint32_t h, uint16_t colour) {
  Tg_AddImage(g, name, w, h, [colour](int, int) { return colour; });
}

void Tg_AddWindowImages(TestGame *g) {
  // Frame: a dark blue translucent panel with an opaque light edge.
  Tg_AddImage(
      g, "FRAME1", 312, 72,
      [](int x, int y) -> uint16_t {
        bool edge = x == 0 || y == 0 || x == 311 || y == 71;
        return edge ? Tg_Rgb(200, 200, 200) : Tg_Rgb(0, 0, 128);
      },
      [](int x, int y) -> uint8_t {
        bool edge = x == 0 || y == 0 || x == 311 || y == 71;
        return edge ? 255 : 160;
      });
  // Name plates: eight 164 x 20 strips, plate k tinted by k.
  Tg_AddImage(
      g, "FRAME9", 164, 160, [](int, int y) { return Tg_Rgb(40 + 20 * (y / 20), 80, 40); },
      [](int, int) -> uint8_t { return 220; });
  // Wait icon: eight frames of 12 x 12, each a square of its own grey.
  Tg_AddImage(
      g, "FPARTS0", 96, 12, [](int x, int) { return Tg_Rgb(100 + 16 * (x / 12), 100, 100); },
      [](int x, int y) -> uint8_t {
        // `c` is the column inside one 12-pixel frame. The outermost pixels are transparent, which
        // leaves a 10 x 10 opaque square.
        int c = x % 12;
        return (c == 0 || c == 11 || y == 0 || y == 11) ? 0 : 255;
      });
  // Extra glyphs: cell n has an ink column at n.
  Tg_AddImage(
      g, "FONTEX", 96, 12, [](int, int) -> uint16_t { return 0xFFFF; },
      [](int x, int) -> uint8_t { return x % 12 == x / 12 ? 255 : 0; });
  // Choice frame: a light panel.
  Tg_AddImage(
      g, "FRAME8", 256, 104, [](int, int) { return Tg_Rgb(230, 230, 200); },
      [](int, int) -> uint8_t { return 230; });
}

static bool WriteFile(const std::string &path, const void *data, size_t len) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, len, f) == len;
  // Buffered data may fail to reach the disk only at the close, so its result counts too. fclose
  // stands first so that the file is closed even after a short write.
  return fclose(f) == 0 && ok;
}

static std::vector<uint8_t> ReadFile(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// Tones one after another: (freq, ms) pairs.
static std::vector<uint8_t> ToneWav(const std::vector<std::pair<double, int>> &parts) {
  int frames = 0;
  // Each part is rounded down on its own, exactly as in the sample loop below, so the samples fill
  // the buffer to the end. 300 ms gives 6615 frames, or 13230 data bytes.
  for (auto &p : parts) frames += 22050 * p.second / 1000;
  std::vector<uint8_t> w(44 + (size_t)frames * 2);
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&w[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { memcpy(&w[at], &v, 2); };
  memcpy(&w[0], "RIFF", 4);
  // RIFF sizes leave out the first 8 bytes, so the 44-byte header counts as 36.
  put32(4, (uint32_t)(36 + frames * 2));
  memcpy(&w[8], "WAVEfmt ", 8);
  put32(16, 16);
  // Format 1 is plain PCM: one channel of 16 bits at 22050 Hz, which makes 2 bytes a frame and
  // 44100 a second.
  put16(20, 1);
  put16(22, 1);
  put32(24, 22050);
  put32(28, 44100);
  put16(32, 2);
  put16(34, 16);
  memcpy(&w[36], "data", 4);
  put32(40, (uint32_t)(frames * 2));
  int i = 0;
  for (auto &p : parts)
    for (int n = 0; n < 22050 * p.second / 1000; n++, i++) {
      // `n` restarts with each part, so every tone begins at phase zero, while `i` runs on through
      // the whole file.
      int16_t s = (int16_t)lrint(12000.0 * sin(2 * M_PI * p.first * n / 22050.0));
      put16(44 + (size_t)i * 2, (uint16_t)s);
    }
  return w;
}

std::vector<uint8_t> Tg_EncodeTone(double freq, int ms, std::string *err) {
  return Tg_EncodeTones({{freq, ms}}, err);
}

std::vector<uint8_t> Tg_EncodeTones(const std::vector<std::pair<double, int>> &parts,
                                    std::string *err) {
  std::string dir = Tg_TempDir("tone");
  std::vector<uint8_t> wav = ToneWav(parts);
  std::string in = dir + "tone.wav", out = dir + "tone.mp3";
  std::vector<uint8_t> mp3;
  if (!WriteFile(in, wav.data(), wav.size())) {
    *err = "cannot write " + in;
    return mp3;
  }
  // -t: no information frame, so the stream starts with a sound frame.
  std::string cmd = "lame --quiet -t -m m -b 64 --resample 22.05 '" + in + "' '" + out + "'";
  if (system(cmd.c_str()) != 0) *err = "lame failed: " + cmd;
  else mp3 = ReadFile(out);
  // rmdir removes only an empty folder, so both files go first.
  remove(in.c_str());
  remove(out.c_str());
  rmdir(dir.c_str());
  return mp3;
}

bool Tg_AddMusic(TestGame *g, const char *name, double freq, int ms, std::string *err) {
  return Tg_AddMusicParts(g, name, {{freq, ms}}, err);
}

bool Tg_AddMusicParts(TestGame *g, const char *name,
                      const std::vector<std::pair<double, int>> &parts, std::string *err) {
  std::vector<uint8_t> mp3 = Tg_EncodeTones(parts, err);
  if (mp3.empty()) return false;
  std::string folder = g->dir + "BGM";
  // The result is ignored because the folder already exists from the second track on; a real
  // failure shows when the file is written.
  mkdir(folder.c_str(), 0755);
  return WriteFile(folder + "/" + name + ".MP3", mp3.data(), mp3.size());
}

// An effect is a small header, with the magic and the length in frames at byte 4, followed by the
// MP3 stream. Unlike scripts, a repeated name is appended, not replaced.
bool Tg_AddEffect(TestGame *g, const char *name, double freq, int ms, std::string *err) {
  std::vector<uint8_t> mp3 = Tg_EncodeTone(freq, ms, err);
  if (mp3.empty()) return false;
  TestGame::Sound s;
  s.name = name;
  s.data.resize(BANK_EXSE_HEADER);
  memcpy(s.data.data(), BANK_EXSE_MAGIC, 4);
  uint32_t frames = (uint32_t)(22050 * ms / 1000);
  memcpy(s.data.data() + 4, &frames, 4);
  s.data.insert(s.data.end(), mp3.begin(), mp3.end());
  g->effects.push_back(s);
  return true;
}

static bool WriteBank(TestGame *g, std::string *err) {
  // Sorting a copy puts the bank in name order whatever order the effects were added in.
  std::vector<TestGame::Sound> sorted = g->effects;
  std::sort(sorted.begin(), sorted.end(),
            [](const TestGame::Sound &a, const TestGame::Sound &b) { return a.name < b.name; });
  std::vector<uint8_t> file(BANK_HEADER_SIZE + sorted.size() * BANK_ENTRY_SIZE);
  BankHeader h = {{'D', 'S', 'N', 0}, (int32_t)sorted.size(), BANK_VERSION, 0};
  memcpy(file.data(), &h, sizeof h);
  for (size_t i = 0; i < sorted.size(); i++) {
    BankEntry e = {};
    snprintf(e.name, sizeof e.name, "%s", sorted[i].name.c_str());
    // The table was sized in full beforehand, so the current end of the file is this sound's
    // offset from the file start. It must be read before the data is appended.
    e.offset = (uint32_t)file.size();
    e.size = (uint32_t)sorted[i].data.size();
    memcpy(file.data() + BANK_HEADER_SIZE + i * BANK_ENTRY_SIZE, &e, sizeof e);
    file.insert(file.end(), sorted[i].data.begin(), sorted[i].data.end());
  }
  if (!WriteFile(g->dir + "tovan.dsn", file.data(), file.size())) {
    *err = "cannot write the sound bank";
    return false;
  }
  return true;
}

bool Tg_Write(TestGame *g, std::string *err) {
  if (g->dir.empty()) {
    *err = "no folder";
    return false;
  }
  if (!Arc_BeginWrite(g->dir.c_str())) {
    *err = "Arc_BeginWrite failed";
    return false;
  }
  for (auto &e : g->entries)
    if (!Arc_AddEntry(e.first.c_str(), e.second.data(), (int32_t)e.second.size(), 1)) {
      *err = "Arc_AddEntry failed for " + e.first;
      return false;
    }
  if (!Arc_FinishWrite((g->dir + "tovan.dat").c_str())) {
    *err = "Arc_FinishWrite failed";
    return false;
  }
  // A game without effects gets no bank file at all.
  return g->effects.empty() || WriteBank(g, err);
}
