// Round trips through the packer: pictures and scripts in every coding, archives, and the
// tovan-wbpack program on a folder of PNG, WAV and script files.
#include <gtest/gtest.h>
#include <unistd.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/source/pack.h"
#include "converter/source/wave.h"
#include "converter/source/wbp.h"
#include "tests/converter_source/handmade.h"
#include "tools/wbpack/wbpack.h"

namespace {

// Packs generated data with the packer, reads it back with the converter's decoders and compares
// byte for byte. PictureRoundTrip and Unpack handle one picture or script, and the round-trip
// tests run them over every coding listed here. The archive test goes a level higher: it writes a
// file, reads its index into a numbered slot and then fetches the entries by that number. The last
// test writes PNG, WAV and script files, runs the separate packer program on them in a shell and
// decodes the archive it made.
const int kAllCodings[] = {WBPK_BASIC, WBPK_EXPLICIT, WBPK_HUFFMAN, WBPK_HUFFMAN_EXPLICIT,
                           WBPK_MTF,   WBPK_MTF_EXPLICIT, WBPK_STORED, WBPK_SMALLEST};

// Steps the caller's state and returns its upper 16 bits, as the low bits of such a generator
// repeat quickly. The same seed gives the same data in every run.
uint32_t Lcg(uint32_t *s) {
  *s = *s * 1664525u + 1013904223u;
  return *s >> 16;
}

// A picture with what real pictures have: a gradient sky, flat shapes with hard edges, a
// noisy texture, and a sprite-like alpha with a soft rim.
struct TestPicture {
  // Rows are packed without padding. A pixel takes three bytes in bgr and one each in alpha and
  // index, while palette holds red, green, blue per colour, the reverse order of bgr.
  int w, h;
  std::vector<uint8_t> bgr, alpha, index, palette;
};

// The index plane and the bgr plane are two different pictures of the same shapes: the palette is
// not made to match bgr. Indexes stay at or below 123, inside the 200 colours.
TestPicture MakePicture(int w, int h, uint32_t seed) {
  TestPicture p{w, h, {}, {}, {}, {}};
  uint32_t s = seed;
  for (int i = 0; i < 200; i++) {  // palette: 200 colours
    p.palette.push_back((uint8_t)(i * 5));
    p.palette.push_back((uint8_t)(255 - i));
    p.palette.push_back((uint8_t)Lcg(&s));
  }
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int dx = x - w / 2, dy = y - h / 2;
      int r2 = dx * dx + dy * dy, rr = (w * w + h * h) / 16;
      uint8_t b, g, r, idx;
      if (r2 < rr) {  // a flat disc
        b = 40, g = 180, r = 220, idx = 7;
      } else if (y > h * 2 / 3) {  // textured ground
        int n = (int)(Lcg(&s) % 24);
        b = (uint8_t)(30 + n), g = (uint8_t)(90 + n), r = (uint8_t)(60 + n / 2), idx = (uint8_t)(100 + n);
      } else {  // sky gradient
        b = (uint8_t)(255 - y * 2), g = (uint8_t)(150 + y), r = (uint8_t)(90 + x / 2), idx = (uint8_t)((x + y) % 64);
      }
      p.bgr.insert(p.bgr.end(), {b, g, r});
      p.index.push_back(idx);
      // Opacity falls from 255 at r2 = rr to 0 at 2 * rr. For 33x17, rr is 86, and r2 = 100 gives
      // 255 * 72 / 86 = 213. For 1x1, rr is 0, but then no r2 is below 2 * rr, so the division is
      // not reached.
      int a = r2 < rr ? 255 : r2 < 2 * rr ? 255 * (2 * rr - r2) / rr : 0;
      p.alpha.push_back((uint8_t)a);
    }
  }
  return p;
}

// Packs, decodes and compares; returns the packed size.
size_t PictureRoundTrip(const TestPicture &p, int depth, bool with_alpha, int coding) {
  WbpkPicture pic = {};
  pic.width = p.w;
  pic.height = p.h;
  pic.depth = depth;
  pic.pixels = depth == 8 ? p.index.data() : p.bgr.data();
  pic.palette = p.palette.data();
  pic.colors = (int)p.palette.size() / 3;
  pic.alpha = with_alpha ? p.alpha.data() : nullptr;
  WbpkBuf buf = {};
  std::string what = std::to_string(p.w) + "x" + std::to_string(p.h) + " depth " + std::to_string(depth) +
                     (with_alpha ? " alpha" : "") + " coding " + std::to_string(coding);
  EXPECT_EQ(Wbpk_PackPicture(&pic, coding, &buf), 1) << what;
  SourceImage img;
  EXPECT_EQ(Pack_DecodeImage(buf.data, (uint32_t)buf.len, &img), 1) << what;
  size_t size = buf.len;
  Wbpk_BufFree(&buf);
  if (!img.pixels) return size;
  EXPECT_EQ(img.width, p.w);
  EXPECT_EQ(img.height, p.h);
  size_t n = (size_t)p.w * p.h;
  std::vector<uint8_t> expect = p.bgr;
  if (depth == 8) {
    // An 8-bit picture comes back as colours, not indexes, so the expected pixels are looked up in
    // the palette; 2 - c turns red, green, blue into blue, green, red.
    for (size_t i = 0; i < n; i++)
      for (int c = 0; c < 3; c++) expect[3 * i + c] = p.palette[3 * p.index[i] + 2 - c];
  }
  EXPECT_TRUE(memcmp(img.pixels, expect.data(), 3 * n) == 0) << what;
  // A stored main chunk leaves the alpha chunk undecoded.
  if (with_alpha && coding != WBPK_STORED) {
    EXPECT_NE(img.alpha, nullptr) << what;
    if (img.alpha) {
      EXPECT_TRUE(memcmp(img.alpha, p.alpha.data(), n) == 0) << what;
    }
  } else {
    EXPECT_EQ(img.alpha, nullptr) << what;
  }
  free(img.pixels);
  free(img.alpha);
  return size;
}

// WBPK_SMALLEST must be no larger than any coded form. The stored size is not compared: a stored
// main chunk loses the alpha plane on decoding, and PictureRoundTrip demands that plane from
// WBPK_SMALLEST. At 4x3 and 24 bits the stride of 12 is not above 5 * 3, which brings in the
// distance table for narrow rows.
TEST(PackRoundTrip, PicturesInEveryCoding) {
  const int sizes[][2] = {{37, 23}, {1, 1}, {4, 3}, {2, 9}, {161, 120}};
  for (auto &sz : sizes) {
    TestPicture p = MakePicture(sz[0], sz[1], (uint32_t)(sz[0] * 131 + sz[1]));
    for (int depth : {8, 24}) {
      for (bool alpha : {false, true}) {
        size_t smallest = PictureRoundTrip(p, depth, alpha, WBPK_SMALLEST);
        for (int coding : kAllCodings) {
          size_t size = PictureRoundTrip(p, depth, alpha, coding);
          if (coding != WBPK_STORED) {
            EXPECT_LE(smallest, size) << coding;
          }
        }
      }
    }
  }
}

// Null stands for the alpha and palette outputs, which a script does not have. An empty script
// must still give a non-null buffer of length 0, or ok would be false.
std::vector<uint8_t> Unpack(const WbpkBuf &buf, bool *ok) {
  uint32_t len = 0;
  uint8_t *out = Pack_Decode(buf.data, (uint32_t)buf.len, &len, nullptr, nullptr, nullptr);
  *ok = out != nullptr;
  std::vector<uint8_t> v;
  if (out) v.assign(out, out + len);
  free(out);
  return v;
}

// The codings include some that need a distance table, which a script chunk lacks; Wbpk_PackScript
// is expected to give a decodable result for those too.
TEST(PackRoundTrip, ScriptsInEveryCoding) {
  uint32_t s = 99;
  std::vector<std::vector<uint8_t>> scripts;
  std::string text;
  for (int i = 0; i < 300; i++)
    text += "msg \"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd " + std::to_string(i % 17) + "\"\nset v" +
            std::to_string(i % 5) + " 1\n";
  scripts.push_back(std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<uint8_t> noise(5000);
  for (uint8_t &b : noise) b = (uint8_t)Lcg(&s);
  scripts.push_back(noise);
  // A block repeated 60000 bytes later reaches for the two-byte distances.
  std::vector<uint8_t> far(noise.begin(), noise.begin() + 3000);
  // The second copy starts at 63000, after 60000 filler bytes, and that distance still fits in two
  // bytes.
  far.resize(63000, 0x20);
  far.insert(far.end(), noise.begin(), noise.begin() + 3000);
  scripts.push_back(far);
  scripts.push_back({0x42});
  scripts.push_back({});
  scripts.push_back(std::vector<uint8_t>(100000, 0));
  for (size_t i = 0; i < scripts.size(); i++) {
    for (int coding : kAllCodings) {
      WbpkBuf buf = {};
      ASSERT_EQ(Wbpk_PackScript(scripts[i].data(), (uint32_t)scripts[i].size(), coding, &buf), 1);
      bool ok = false;
      EXPECT_EQ(Unpack(buf, &ok), scripts[i]) << "script " << i << " coding " << coding;
      EXPECT_TRUE(ok);
      // Script 5 is the 100000 zeros. The limit leaves room for the 32 bytes of header and
      // descriptor and for the 128 bytes of code lengths in a Huffman coding.
      if (i == 5 && coding != WBPK_STORED) {
        EXPECT_LT(buf.len, 200u) << "runs compress";
      }
      Wbpk_BufFree(&buf);
    }
  }
}

// Test cases run as separate processes side by side: each keeps its files apart.
std::string TempPath(const std::string &name) {
  return std::string(::testing::TempDir()) + std::to_string(getpid()) + "_" + name;
}

// The lengths are 3, 1003 and 2003, and each entry has its own byte pattern, so mixed-up offsets
// show. The second name is not ASCII and must come back unchanged. The test keeps ownership of the
// entry data and also frees what Wbp_ReadEntry returns.
TEST(PackRoundTrip, ArchiveOfPackedEntries) {
  std::string path = TempPath("roundtrip_archive.WBP");
  WbpkEntry entries[3] = {};
  const char *names[3] = {"BG01.WBM", "\x83\x65\x83\x58\x83\x67.WBI", "VOICE.WPN"};
  for (int i = 0; i < 3; i++) {
    snprintf(entries[i].name, sizeof entries[i].name, "%s", names[i]);
    entries[i].len = (uint32_t)(i * 1000 + 3);
    entries[i].data = (uint8_t *)malloc(entries[i].len);
    for (uint32_t k = 0; k < entries[i].len; k++) entries[i].data[k] = (uint8_t)(k * (i + 3));
  }
  ASSERT_EQ(Wbpk_WriteArchive(path.c_str(), entries, 3), 1);
  ASSERT_EQ(Wbp_ReadIndex(path.c_str(), 4), 3);
  for (int i = 0; i < 3; i++) {
    char name[WBP_NAME_SIZE];
    uint8_t *data = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(Wbp_ReadEntry(path.c_str(), 4, i, name, &data, &len), 1);
    EXPECT_STREQ(name, names[i]);
    ASSERT_EQ(len, entries[i].len);
    EXPECT_EQ(memcmp(data, entries[i].data, len), 0);
    free(data);
    free(entries[i].data);
  }
  Wbp_FreeIndexes();
  remove(path.c_str());
}

// ---- The program ------------------------------------------------------------------------------

void WritePng(const std::string &path, int w, int h, const uint8_t *pixels, int format,
              const uint8_t *colormap = nullptr, int colors = 0) {
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)w;
  img.height = (png_uint_32)h;
  img.format = (png_uint_32)format;
  img.colormap_entries = (png_uint_32)colors;
  // A row stride of 0 tells libpng that the rows are tightly packed. A failed assertion returns
  // from this helper only, not from the test that called it.
  ASSERT_NE(png_image_write_to_file(&img, path.c_str(), 0, pixels, 0, colormap), 0) << img.message;
}

// Standard error is merged into the result and a non-zero status is appended, so an empty string
// means success without any message. The number is the raw wait status: exit code 1 appears as
// 256.
std::string Shell(const std::string &cmd) {
  std::string out;
  FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  if (status != 0) out += "[exit " + std::to_string(status) + "]";
  return out;
}

TEST(PackProgram, PacksAFolderOfPicturesSoundsAndScripts) {
  std::string dir = TempPath("wbpack_folder"), out = TempPath("wbpack_out.WBP");
  std::string bin = std::string(TOVAN_BIN) + "/tovan-wbpack";
  Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  TestPicture p = MakePicture(33, 17, 5);
  // A true-colour PNG with alpha, a palette PNG with transparency, and an opaque RGB PNG.
  std::vector<uint8_t> bgra, rgba_map, rgb;
  for (int i = 0; i < 33 * 17; i++) {
    bgra.insert(bgra.end(), {p.bgr[3 * i], p.bgr[3 * i + 1], p.bgr[3 * i + 2], p.alpha[i]});
    rgb.insert(rgb.end(), {p.bgr[3 * i + 2], p.bgr[3 * i + 1], p.bgr[3 * i]});
  }
  // Only colour 7, the disc's, is half transparent, so one pixel is enough to check the palette's
  // alpha.
  for (int c = 0; c < 200; c++)
    rgba_map.insert(rgba_map.end(), {p.palette[3 * c], p.palette[3 * c + 1], p.palette[3 * c + 2], (uint8_t)(c == 7 ? 128 : 255)});
  WritePng(dir + "/sprite.png", 33, 17, bgra.data(), PNG_FORMAT_BGRA);
  WritePng(dir + "/chara.png", 33, 17, p.index.data(), PNG_FORMAT_RGBA_COLORMAP, rgba_map.data(), 200);
  WritePng(dir + "/bg.PNG", 33, 17, rgb.data(), PNG_FORMAT_RGB);
  FILE *f = fopen((dir + "/BOOT.WBI").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("script bytes \x01\x02\x03 script bytes", f);
  fclose(f);
  // A 16-bit PCM wave.
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  AddLe16(wav, 1), AddLe16(wav, 1), AddLe32(wav, 22050), AddLe32(wav, 44100), AddLe16(wav, 2), AddLe16(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  AddLe32(wav, 4000);
  // The samples run from -9000 to 16987, within 16 bits. The RIFF size was written as 0 and is
  // filled in next, when the total of 4044 bytes is known: 4036.
  for (int i = 0; i < 2000; i++) AddLe16(wav, (uint32_t)(i * 13 - 9000));
  PutLe32(wav, 4, (uint32_t)wav.size() - 8);
  f = fopen((dir + "/tone.wav").c_str(), "wb");
  fwrite(wav.data(), 1, wav.size(), f);
  fclose(f);

  EXPECT_NE(Shell(bin + " --help").find("--coding"), std::string::npos);
  for (const char *coding : {"smallest", "mtf", "stored"}) {
    ASSERT_EQ(Shell(bin + " --coding " + coding + " '" + dir + "' '" + out + "'"), "") << coding;
    ASSERT_EQ(Wbp_ReadIndex(out.c_str(), 0), 5);
    // The entries are in byte order, so the capital B comes before the small letters. The
    // extension is replaced, also for bg.PNG, while the rest of the name keeps its case.
    const char *names[5] = {"BOOT.WBI", "bg.WBM", "chara.WBM", "sprite.WBM", "tone.WPN"};
    for (int i = 0; i < 5; i++) {
      char name[WBP_NAME_SIZE];
      uint8_t *data = nullptr;
      uint32_t len = 0;
      ASSERT_EQ(Wbp_ReadEntry(out.c_str(), 0, i, name, &data, &len), 1);
      EXPECT_STREQ(name, names[i]);
      SourceImage img = {};
      if (i >= 1 && i <= 3) {
        ASSERT_EQ(Pack_DecodeImage(data, len, &img), 1) << names[i];
        std::vector<uint8_t> expect = p.bgr;
        if (i == 2) {  // the palette picture
          for (int k = 0; k < 33 * 17; k++)
            for (int c = 0; c < 3; c++) expect[3 * k + c] = p.palette[3 * p.index[k] + 2 - c];
        }
        EXPECT_EQ(memcmp(img.pixels, expect.data(), expect.size()), 0) << names[i];
        // bg was written without alpha, and a stored main chunk leaves the alpha chunk undecoded.
        bool alpha_expected = i != 1 && strcmp(coding, "stored") != 0;
        ASSERT_EQ(img.alpha != nullptr, alpha_expected) << names[i] << " " << coding;
        if (i == 3 && img.alpha) {
          EXPECT_EQ(memcmp(img.alpha, p.alpha.data(), p.alpha.size()), 0);
        }
        if (i == 2 && img.alpha) {
          // The centre pixel, 16 + 8 * 33 = 280.
          EXPECT_EQ(img.alpha[p.w / 2 + p.h / 2 * p.w], 128);  // the disc's index 7
        }
        free(img.pixels);
        free(img.alpha);
      } else if (i == 0) {
        uint32_t n = 0;
        uint8_t *s = Pack_Decode(data, len, &n, nullptr, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string((char *)s, n), "script bytes \x01\x02\x03 script bytes");
        free(s);
      } else {
        WaveJob job = {};
        job.input = data;
        job.input_len = len;
        // The input buffer now belongs to the job; clearing data keeps the free at the end of the
        // loop from releasing it a second time.
        data = nullptr;
        ASSERT_EQ(Wpn_ToWave(&job), 1);
        ASSERT_GE(job.out_len, 4000u);
        // The samples start after 44 bytes of header: 12 for RIFF, 24 for the format chunk and 8
        // for the data chunk's head.
        EXPECT_EQ(memcmp(job.out_pcm, wav.data() + 44, 4000), 0);
        free(job.out_pcm);
      }
      free(data);
    }
  }
  Wbp_FreeIndexes();
  // Refusals come with a reason and a failing status.
  f = fopen((dir + "/odd.wav").c_str(), "wb");
  fputs("not a wave", f);
  fclose(f);
  std::string msg = Shell(bin + " '" + dir + "' '" + out + "'");
  EXPECT_NE(msg.find("odd.wav: not a RIFF wave"), std::string::npos) << msg;
  EXPECT_NE(msg.find("[exit"), std::string::npos);
  Shell("rm -rf '" + dir + "' '" + out + "'");
}

}  // namespace
