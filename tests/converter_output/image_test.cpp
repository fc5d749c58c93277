// Image pass: the dither table and pattern pixel for pixel, halving with its dropped edge,
// the colour key, and whole passes over packed desktop archives read back with the player's
// archive reader and image record layout.
#include "converter/output/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/archive.h"
#include "common/formats.h"
#include "converter/app/conv.h"
#include "converter/source/wbp.h"
#include "tests/converter_output/output_support.h"

using namespace out_test;

namespace {

// A SourceImage over malloc'd planes, as the decoder hands it over.
SourceImage MakeImage(int w, int h, const std::vector<uint8_t> &bgr,
                      const std::vector<uint8_t> *alpha) {
  // Zero-initialising leaves alpha null when no alpha vector is given, and that is how a picture
  // without an alpha plane is told apart.
  SourceImage img = {};
  img.width = w;
  img.height = h;
  // The shift drops an odd last column or row: a width of 5 gives 2, and 641 gives 320.
  img.half_width = w >> 1;
  img.half_height = h >> 1;
  img.pixels = (uint8_t *)malloc(bgr.size());
  memcpy(img.pixels, bgr.data(), bgr.size());
  if (alpha) {
    img.alpha = (uint8_t *)malloc(alpha->size());
    memcpy(img.alpha, alpha->data(), alpha->size());
  }
  return img;
}

// The colour reduction written straight from its definition, per pixel, for comparison.
uint16_t Reference565(int b, int g, int r, int x, int y) {
  // Only two different rows alternate, so the pattern repeats every two rows, although y is taken
  // modulo 4 like x.
  static const int pattern[4][4] = {{-3, 1, 3, -1}, {3, -1, -3, 1}, {-3, 1, 3, -1}, {3, -1, -3, 1}};
  int d = pattern[y % 4][x % 4];
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  // Red and blue move by d, green by half of d the other way. For 128 at d = -3, red and blue
  // become 125 and green (1024 + 12) / 8 = 129; masked and shifted they give 0x7800, 0x0400 and
  // 0x000F, together 0x7C0F. Clamping comes before masking, so 255 + 3 stays 255 instead of
  // wrapping to a dark value.
  return (uint16_t)(((clamp(r + d) & 0xF8) << 8) | ((clamp((8 * g - 4 * d) / 8) & 0xFC) << 3) |
                    (clamp(b + d) >> 3));
}

class ImageTest : public ::testing::Test {
 protected:
  // The tests read g_img_dither or reduce pictures with it, so the table has to be filled before
  // each body runs.
  void SetUp() override { Img_BuildDitherTable(); }
};

// Each table holds its channel already shifted into place, so OR-ing the three lookups gives a
// whole word. 128 lies on a step boundary: the negative offsets push red and blue below it and the
// positive ones leave them above, while 0 and 255 must not change at any offset.
TEST_F(ImageTest, GreyWhiteAndBlackForEveryOffset) {
  struct Case {
    uint8_t v;
    uint16_t want[4];  // offsets -3, -1, 1, 3
  } cases[] = {
      {128, {0x7C0F, 0x7C0F, 0x83F0, 0x83F0}},
      {255, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {0, {0x0000, 0x0000, 0x0000, 0x0000}},
  };
  for (const Case &c : cases)
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(g_img_dither.red[k][c.v] | g_img_dither.green[k][c.v] | g_img_dither.blue[k][c.v],
                c.want[k])
          << "value " << (int)c.v << " offset number " << k;
}

TEST_F(ImageTest, GreenMovesHalfAStepPerOffset) {
  // Before masking, green is v + 1, v, v - 1, v - 2 for the offsets -3, -1, 1, 3.
  const int delta[4] = {1, 0, -1, -2};
  // The range stops at 2 and 254 because there v - 2 and v + 1 still lie within 0 to 255. Outside
  // it the clamp would take effect and the plain formula would no longer hold.
  for (int v = 2; v <= 254; v++)
    for (int k = 0; k < 4; k++)
      ASSERT_EQ(g_img_dither.green[k][v], ((v + delta[k]) & 0xFC) << 3) << v << " " << k;
}

TEST_F(ImageTest, DitherPatternRepeatsEveryFourPixels) {
  // A flat grey picture of 10 x 6 halved pixels: the words show the offset pattern.
  const int w = 10, h = 6;
  // The source is twice the size in both directions, so halving gives exactly 10 x 6. A flat 128
  // averages to 128 again, which leaves the dither offset as the only cause of differences between
  // words.
  SourceImage img = MakeImage(2 * w, 2 * h, std::vector<uint8_t>(2 * w * 2 * h * 3, 128), nullptr);
  ASSERT_EQ(Img_Halve(&img), 1);
  ASSERT_EQ(Img_ToRgb565(&img), 1);
  // The reduction leaves its 16-bit words in the pixels plane, which held three bytes per pixel
  // before, so the plane is read through another type from here on.
  const uint16_t *words = (const uint16_t *)img.pixels;
  const uint16_t even[4] = {0x7C0F, 0x83F0, 0x83F0, 0x7C0F};  // -3, 1, 3, -1
  const uint16_t odd[4] = {0x83F0, 0x7C0F, 0x7C0F, 0x83F0};   // 3, -1, -3, 1
  for (int y = 0; y < h; y++) {
    const uint16_t *want = y % 2 ? odd : even;
    for (int x = 0; x < w; x++) EXPECT_EQ(words[y * w + x], want[x % 4]) << x << "," << y;
  }
  Img_FreePlanes(&img);
}

// The red channel alternates between 0 and 255 to force a fraction: the first block takes source
// pixels 0, 1, 5 and 6, whose red sum is 510, and 510 >> 2 is 127, not 128.
TEST_F(ImageTest, HalvingAveragesBlocksAndDropsTheOddEdge) {
  // 5 x 3: the last column and row are dropped; every sum rounds down.
  const int w = 5, h = 3;
  std::vector<uint8_t> bgr(w * h * 3), alpha(w * h);
  for (int i = 0; i < w * h; i++) {
    bgr[i * 3 + 0] = (uint8_t)(i * 7);
    bgr[i * 3 + 1] = (uint8_t)(250 - i * 3);
    bgr[i * 3 + 2] = (uint8_t)(i % 2 ? 255 : 0);
    alpha[i] = (uint8_t)(i * 17);
  }
  SourceImage img = MakeImage(w, h, bgr, &alpha);
  ASSERT_EQ(Img_Halve(&img), 1);
  EXPECT_EQ(img.half_width, 2);
  EXPECT_EQ(img.half_height, 1);
  for (int X = 0; X < 2; X++) {
    // These are the source indexes of one 2 x 2 block, two from the first row and two from the
    // second, which starts at w. For X = 1 they are 2, 3, 7 and 8, so index 4, the odd column, is
    // never used.
    int p[4] = {2 * X, 2 * X + 1, w + 2 * X, w + 2 * X + 1};
    for (int c = 0; c < 3; c++) {
      int sum = 0;
      for (int q : p) sum += bgr[q * 3 + c];
      EXPECT_EQ(img.pixels[X * 3 + c], sum >> 2) << "pixel " << X << " channel " << c;
    }
    int asum = alpha[p[0]] + alpha[p[1]] + alpha[p[2]] + alpha[p[3]];
    EXPECT_EQ(img.alpha[X], asum >> 2);
  }
  Img_FreePlanes(&img);
}

// The halved size is 7 x 5 because 7 is no multiple of four: the offset has to follow x and
// restart on every row. A running pixel count would reach column 3 of the pattern at the start of
// the second row and fail here.
TEST_F(ImageTest, ReductionMatchesItsDefinitionOnNoise) {
  const int w = 14, h = 10;
  std::vector<uint8_t> bgr(w * h * 3);
  uint32_t s = 12345;
  // A fixed seed makes the noise the same on every run, so a failure can be repeated. The top byte
  // is taken because the low bits of such a generator have short periods.
  for (uint8_t &b : bgr) b = (uint8_t)((s = s * 1103515245u + 12345u) >> 24);
  SourceImage img = MakeImage(w, h, bgr, nullptr);
  ASSERT_EQ(Img_Halve(&img), 1);
  // The halved bytes are copied before the reduction, which replaces them with words in the same
  // picture; the copy is the input for the reference formula.
  std::vector<uint8_t> halved(img.pixels, img.pixels + 7 * 5 * 3);
  ASSERT_EQ(Img_ToRgb565(&img), 1);
  const uint16_t *words = (const uint16_t *)img.pixels;
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 7; x++) {
      const uint8_t *p = &halved[(y * 7 + x) * 3];
      ASSERT_EQ(words[y * 7 + x], Reference565(p[0], p[1], p[2], x, y)) << x << "," << y;
    }
  Img_FreePlanes(&img);
}

// Keying comes before halving, so a keyed pixel blends into its block as a partly transparent one
// instead of making the whole block opaque or clear.
TEST_F(ImageTest, ColourKeyMakesKeyedPixelsBlackAndTransparent) {
  // 2 x 2 with one pure green pixel: after halving the block's alpha is (0 + 3 x 255) >> 2.
  std::vector<uint8_t> bgr = {10, 20, 30, 0, 255, 0, 40, 50, 60, 0, 255, 1};
  SourceImage img = MakeImage(2, 2, bgr, nullptr);
  ASSERT_EQ(Img_ColorKey(&img, 0, 255, 0), 1);
  ASSERT_NE(img.alpha, nullptr);
  EXPECT_EQ(img.alpha[0], 255);
  EXPECT_EQ(img.alpha[1], 0);
  EXPECT_EQ(img.alpha[3], 255);  // green 255 with red 1 is not the key
  EXPECT_EQ(img.pixels[3] | img.pixels[4] | img.pixels[5], 0);
  EXPECT_EQ(Img_ColorKey(&img, 0, 255, 0), 0) << "a picture with alpha cannot be keyed again";
  ASSERT_EQ(Img_Halve(&img), 1);
  EXPECT_EQ(img.alpha[0], 191);
  Img_FreePlanes(&img);
}

// ---- Whole passes -------------------------------------------------------------------------

struct PassFixture : ::testing::Test {
  // The folder is declared first because the two paths below are built from it, and members are
  // initialised in order of declaration. The paths end in a slash, since file names are simply
  // appended to them.
  TempFolder dir{"image"};
  std::string install = dir + "install/";
  std::string output = dir + "out/";
  void SetUp() override {
    // SetUpRun clears the whole run state, so a test must write its archives, which set the entry
    // counts, after this point.
    SetUpRun(install, output);
    ASSERT_EQ(system(("mkdir -p '" + output + "'").c_str()), 0);
  }
  void TearDown() override {
    // The indexes read by WriteArchive and the archive opened by RunPass are not members of the
    // fixture, so they have to be released here or they would carry over into the next test.
    Wbp_FreeIndexes();
    Arc_Close();
  }
  // Runs the pass between beginning and finishing the archive, as the worker does.
  int RunPass() {
    // The checks are EXPECT, not ASSERT, because a fatal assertion cannot be used in a function
    // that returns a value.
    EXPECT_EQ(Arc_BeginWrite(output.c_str()), 1);
    int r = Conv_ImagePass(0);
    // The archive is finished even when the pass returned 0. The failure test depends on this to
    // read back the entries made before the stop.
    EXPECT_EQ(Arc_FinishWrite((output + "tovan.dat").c_str()), 1);
    Arc_ReadDirectory(output.c_str(), "tovan.dat");
    EXPECT_EQ(ArcFile_Open(), 1);
    return r;
  }
  std::vector<uint8_t> Load(const char *name) {
    uint32_t len = 0;
    uint8_t *p = Arc_Load(name, &len);
    // The data is copied so that the loaded buffer can be freed at once. A null result with the
    // length still 0 gives an empty vector, which a size or content check then reports.
    std::vector<uint8_t> v(p, p + len);
    free(p);
    return v;
  }
};

// Each channel keeps only the low 8 bits, so the ramps wrap: column 300 has blue 44.
std::vector<uint8_t> Gradient(int w, int h) {
  std::vector<uint8_t> bgr((size_t)w * h * 3);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &bgr[((size_t)y * w + x) * 3];
      p[0] = (uint8_t)x;
      p[1] = (uint8_t)y;
      p[2] = (uint8_t)(x + y);
    }
  return bgr;
}

// The two archives cover both picture sizes, with and without alpha, and names the pass leaves
// out: README.TXT and NODOT are counted as entries read but produce nothing in the output.
TEST_F(PassFixture, ScriptsAndPicturesBecomeArchiveEntries) {
  std::vector<uint8_t> script = {'B', 'O', 'O', 'T', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint8_t> alpha(640 * 480, 200);
  std::vector<uint8_t> grey(641 * 481 * 3, 128);
  ASSERT_EQ(WriteArchive(install, 0,
                         {{"boot.wbi", PackScript(script)},
                          {"sky.wbm", PackPicture(640, 480, Gradient(640, 480), &alpha)},
                          {"README.TXT", {1, 2, 3}},
                          {"NODOT", {4, 5}}}),
            4);
  ASSERT_EQ(WriteArchive(install, 1, {{"odd.wbm", PackPicture(641, 481, grey, nullptr)}}), 1);
  // The capture must exist before the pass runs, or a message box would not be recorded.
  BoxCapture boxes;
  ASSERT_EQ(RunPass(), 1);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(g_conv.progress_done, 1);  // the second archive's count, every entry counted

  EXPECT_EQ(Arc_EntryCount(), 4) << "BOOT.WBI, SKY.WBM, ODD.WBM and NAMEDATA.DMK";
  EXPECT_EQ(Load("BOOT.WBI"), script);

  std::vector<uint8_t> sky = Load("SKY.WBM");
  // 16 bytes of header, 320 x 240 x 2 = 153600 bytes of pixels and 320 x 240 = 76800 bytes of
  // alpha make 230416.
  ASSERT_EQ(sky.size(), 230416u);
  const ImageRecord *rec = (const ImageRecord *)sky.data();
  EXPECT_EQ(memcmp(rec->magic, IMG_MAGIC, 4), 0);
  EXPECT_EQ(rec->width, 320u);
  EXPECT_EQ(rec->height, 240u);
  EXPECT_EQ(rec->alpha, (uint32_t)IMG_ALPHA_PRESENT);
  EXPECT_EQ(Img_Alpha(rec)[320 * 240 - 1], 200);
  // Source pixel (x, y) is blue x, green y, red x + y (each mod 256); a halved pixel is the
  // rounded-down mean of its 2 x 2 block.
  for (int Y : {0, 1, 77, 239})
    for (int X : {0, 3, 100, 319}) {
      int b = (2 * (2 * X % 256) + 2 * ((2 * X + 1) % 256)) >> 2;
      int g = (2 * (2 * Y % 256) + 2 * ((2 * Y + 1) % 256)) >> 2;
      // Red depends on x + y, so the block holds s, s + 1 twice and s + 2, where s = 2X + 2Y. For
      // X = 100 and Y = 77, s is 354 and the values are 98, 99, 99 and 100; their sum 396 >> 2
      // gives 99.
      int r =
          ((2 * X + 2 * Y) % 256 + 2 * ((2 * X + 2 * Y + 1) % 256) + (2 * X + 2 * Y + 2) % 256) >>
          2;
      EXPECT_EQ(Img_Pixels(rec)[Y * 320 + X], Reference565(b, g, r, X, Y)) << X << "," << Y;
    }

  std::vector<uint8_t> odd = Load("ODD.WBM");
  ASSERT_EQ(odd.size(), 16u + 320 * 240 * 2);
  rec = (const ImageRecord *)odd.data();
  EXPECT_EQ(rec->width, 320u);
  EXPECT_EQ(rec->height, 240u);
  EXPECT_EQ(rec->alpha, (uint32_t)IMG_ALPHA_NONE);
  EXPECT_EQ(Img_Pixels(rec)[0], 0x7C0F);
  EXPECT_EQ(Img_Pixels(rec)[1], 0x83F0);

  std::vector<uint8_t> names = Load(NAMEDATA_ENTRY_NAME);
  ASSERT_EQ(names.size(), (size_t)NAMEDATA_SIZE);
  std::vector<uint8_t> want(NAMEDATA_SIZE, 0);
  // The two names are the "--" that SetUpRun stores, one at byte 0 and one at byte 16; every other
  // byte must be zero.
  want[0] = want[1] = want[16] = want[17] = '-';
  EXPECT_EQ(names, want);
}

TEST_F(PassFixture, AnAlphaChunkStoredEmptyIsTakenAsOpaqueAndNoted) {
  std::vector<uint8_t> res = PackPicture(4, 2, Gradient(4, 2), nullptr);
  // The packer's picture with an alpha chunk added: flagged stored, no coded bytes.
  std::vector<uint8_t> with_alpha(res.begin(), res.begin() + 16);
  // Byte 14 of the packed picture holds the number of 16-byte descriptors that follow its 16-byte
  // header. The new descriptor goes behind the existing ones and in front of the data, so the
  // count and the data offsets have to be changed with it.
  int n = res[14];
  with_alpha[14] = (uint8_t)(n + 1);
  with_alpha.insert(with_alpha.end(), res.begin() + 16, res.begin() + 16 + 16 * n);
  std::vector<uint8_t> desc = {19, 0x80, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
  with_alpha.insert(with_alpha.end(), desc.begin(), desc.end());
  with_alpha.insert(with_alpha.end(), res.begin() + 16 + 16 * n, res.end());
  // The loop ends at n, the old count, so the added descriptor itself keeps its offset of 0.
  for (int i = 0; i < n; i++) {  // every data offset moves by the added descriptor
    uint8_t *off = &with_alpha[16 + 16 * i + 4];
    // The offset is stored low byte first: bytes 40, 1, 0, 0 are 296 and become 312. Copying the
    // sum back with memcpy relies on a little-endian machine.
    uint32_t v = (uint32_t)(off[0] | off[1] << 8 | off[2] << 16 | (uint32_t)off[3] << 24) + 16;
    memcpy(off, &v, 4);
  }
  ASSERT_EQ(WriteArchive(install, 0, {{"ghost.wbm", with_alpha}}), 1);
  ASSERT_EQ(WriteArchive(install, 1, {{"x.txt", {1}}}), 1);
  g_conv.notes = g_conv.skipped = 0;
  BoxCapture boxes;
  EXPECT_EQ(RunPass(), 1) << "the conversion goes on";
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(g_conv.notes, 1) << "noted on the status line";
  EXPECT_EQ(g_conv.skipped, 0) << "the picture is converted, not left out";
  std::vector<uint8_t> rec = Load("GHOST.WBM");
  ASSERT_EQ(rec.size(), 16u + 2 * 1 * 2 + 2 * 1);
  // The alpha plane starts after the header and two 16-bit pixels, so bytes 20 and 21 are the two
  // alpha values.
  EXPECT_EQ(rec[16 + 4], 255);
  EXPECT_EQ(rec[16 + 5], 255);
}

TEST_F(PassFixture, FontExtrasAreKeyedOnPureGreen) {
  // 4 x 2: the left 2 x 2 block has one green pixel, the right block none.
  std::vector<uint8_t> bgr = {0, 255, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                              9, 9,   9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // Both entries hold the same pixels and differ only in name, so a difference in the output can
  // only come from the name.
  ASSERT_EQ(WriteArchive(install, 0,
                         {{"fontex.wbm", PackPicture(4, 2, bgr, nullptr)},
                          {"other.wbm", PackPicture(4, 2, bgr, nullptr)}}),
            2);
  // The pass also goes through archive 1, so it gets a filler entry, whose .txt name adds nothing
  // to the output.
  ASSERT_EQ(WriteArchive(install, 1, {{"x.txt", {0}}}), 1);
  ASSERT_EQ(RunPass(), 1);
  std::vector<uint8_t> fontex = Load("FONTEX.WBM");
  ASSERT_EQ(fontex.size(), 16u + 2 * 2 + 2);
  const ImageRecord *rec = (const ImageRecord *)fontex.data();
  // One keyed pixel among four gives (0 + 3 x 255) >> 2 = 191; the right block has none and stays
  // at 255.
  EXPECT_EQ(Img_Alpha(rec)[0], 191);
  EXPECT_EQ(Img_Alpha(rec)[1], 255);
  EXPECT_EQ(Load("OTHER.WBM").size(), 16u + 2 * 2) << "only FONTEX.WBM is keyed";
}

// The names are chosen so that writing order (Z, B, NAMEDATA) differs from sorted order (B,
// NAMEDATA, Z); otherwise the test could not tell the two apart.
TEST_F(PassFixture, NameDataIsTheLastEntryWritten) {
  ASSERT_EQ(WriteArchive(install, 0, {{"z.wbi", PackScript({1, 2, 3})}}), 1);
  ASSERT_EQ(WriteArchive(install, 1, {{"b.wbi", PackScript({4, 5, 6})}}), 1);
  ASSERT_EQ(RunPass(), 1);
  // The directory is sorted, but the entries keep the order they were written in.
  ASSERT_EQ(Arc_EntryCount(), 3);
  std::vector<std::pair<uint32_t, std::string>> by_offset;
  for (int i = 0; i < 3; i++)
    by_offset.push_back({Arc_GetRecord(i)->offset, Arc_GetRecord(i)->name});
  // Pairs compare by their first member, so this sorts by file offset and thereby restores the
  // order of writing.
  std::sort(by_offset.begin(), by_offset.end());
  EXPECT_EQ(by_offset[0].second, "Z.WBI");
  EXPECT_EQ(by_offset[1].second, "B.WBI");
  EXPECT_EQ(by_offset[2].second, NAMEDATA_ENTRY_NAME);
  for (int i = 0; i < 3; i++) {
    ArcEntryHeader h;
    ASSERT_EQ(Arc_GetEntryHeader(i, &h), 1);
    EXPECT_EQ(h.method, (uint32_t)ARC_METHOD_LZSS) << "every entry is compressed";
  }
}

TEST_F(PassFixture, FailuresStopThePassAndKeepWhatWasMade) {
  std::vector<uint8_t> broken = PackPicture(8, 8, std::vector<uint8_t>(8 * 8 * 3, 1), nullptr);
  // Cutting the packed picture in half keeps its beginning but loses the end of its data, so the
  // entry is found by name and fails only while being unpacked.
  broken.resize(broken.size() / 2);
  struct Case {
    const char *what;
    std::vector<Entry> entries;
    int extra_count;  // entries the run state claims beyond the archive's own
    const char *box;
  } cases[] = {
      {"damaged picture",
       {{"a.wbi", PackScript({7})}, {"bad.wbm", broken}},
       0,
       "BAD.WBM を展開中にエラーが発生しました."},
      {"damaged script",
       {{"a.wbi", PackScript({7})}, {"bad.wbi", {1, 2, 3}}},
       0,
       "BAD.WBI を展開中にエラーが発生しました."},
      {"unreadable entry",
       {{"a.wbi", PackScript({7})}},
       1,
       "KOVRAX00.WBP を処理中にエラーが発生しました."},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(WriteArchive(install, 0, c.entries), (int)c.entries.size());
    ASSERT_EQ(WriteArchive(install, 1, {{"later.wbi", PackScript({8})}}), 1);
    // WriteArchive has just set the true count, so the increase has to come after it. The pass
    // then asks for an entry at index 1 in an archive that holds only index 0.
    g_conv.entry_count[0] += c.extra_count;
    BoxCapture boxes;
    EXPECT_EQ(RunPass(), 0) << c.what;
    EXPECT_EQ(boxes.texts, std::vector<std::string>{c.box}) << c.what;
    // One entry also proves that neither LATER.WBI from the second archive nor the name data was
    // written after the failure.
    EXPECT_EQ(Arc_EntryCount(), 1) << c.what << ": only the entry made before the failure";
    EXPECT_EQ(Load("A.WBI"), std::vector<uint8_t>{7}) << c.what;
    // Each case writes and opens the same output file again, so the archive is closed before the
    // next one starts.
    Arc_Close();
  }
}

}  // namespace
