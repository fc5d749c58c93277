// The archive tool's image verbs against libpng and the player's own archive reader: a PNG
// added as a converted image is found and drawn by the player, and exported back as the same
// picture reduced to RGB565.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "tests/common/test_env.h"
#include "common/archive.h"
#include "player/gfx/gfx.h"
#include "player/gfx/image.h"
#include "player/gfx/sprite.h"
#include "tests/gfx/gfx_support.h"

namespace {

std::string Tool(void) { return std::string(TOVAN_BIN) + "/tovan-arc"; }

int RunTool(const std::string &args) {
  std::string cmd = Tool() + " " + args + " > /dev/null 2>&1";
  return WEXITSTATUS(system(cmd.c_str()));
}

std::vector<uint8_t> ReadPng(const std::string &path, uint32_t *w, uint32_t *h, bool *alpha) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
  *alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  *w = img.width;
  *h = img.height;
  return px;
}

class ImageTool : public GfxTest {
 protected:
  std::string dir = std::string(::testing::TempDir()) + "imgtool_" + std::to_string(getpid()) + "/";
  void SetUp() override {
    GfxTest::SetUp();
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  }
  void TearDown() override {
    TestRemoveTree(dir);
    GfxTest::TearDown();
  }
};

TEST_F(ImageTool, PngRoundTripThroughTheArchive) {
  // 5 x 3 RGBA with every component distinct, including values whose low bits truncation drops.
  const uint32_t W = 5, H = 3;
  std::vector<uint8_t> rgba(W * H * 4);
  for (size_t i = 0; i < W * H; i++) {
    rgba[i * 4] = (uint8_t)(i * 17 + 3);
    rgba[i * 4 + 1] = (uint8_t)(255 - i * 13);
    rgba[i * 4 + 2] = (uint8_t)(i * 29 + 7);
    rgba[i * 4 + 3] = (uint8_t)(i * 18);
  }
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = W;
  img.height = H;
  img.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&img, (dir + "in.png").c_str(), 0, rgba.data(), 0, nullptr));

  std::string arc = dir + "tovan.dat";
  ASSERT_EQ(RunTool("addpng " + arc + " chara " + dir + "in.png --alpha"), 0);
  ASSERT_EQ(RunTool("addpng " + arc + " flat " + dir + "in.png"), 0);
  ASSERT_EQ(RunTool("addpng " + arc + " chara " + dir + "in.png --alpha"), 0);  // replaces
  EXPECT_NE(RunTool("addpng " + arc + " x " + dir + "missing.png"), 0);
  EXPECT_NE(RunTool("topng " + arc + " nosuch " + dir + "out.png"), 0);

  // The player's reader finds the entries and takes them as image records.
  Arc_ReadDirectory(dir.c_str(), "tovan.dat");
  ASSERT_EQ(ArcFile_Open(), 1);
  EXPECT_EQ(Arc_EntryCount(), 2);
  Gfx_SetEntrySource(nullptr);  // the real archive from here on
  ImageRecord *rec = Img_Load("CHARA.WBM");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->width, W);
  EXPECT_EQ(rec->alpha, (uint32_t)IMG_ALPHA_PRESENT);
  for (size_t i = 0; i < W * H; i++) {
    EXPECT_EQ(Img_Pixels(rec)[i], Gfx_Rgb(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2])) << i;
    EXPECT_EQ(Img_Alpha(rec)[i], rgba[i * 4 + 3]) << i;
  }
  Img_Free(rec);
  ImageRecord *flat = Img_Load("FLAT.WBM");
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(Img_Alpha(flat), nullptr);
  Img_Free(flat);
  EXPECT_EQ(Spr_Load("flat", 1, 3), 3);
  Arc_Close();

  // Export: each field widened by repeating its top bits, alpha kept.
  ASSERT_EQ(RunTool("topng " + arc + " chara " + dir + "out.png"), 0);
  uint32_t w = 0, h = 0;
  bool has_alpha = false;
  std::vector<uint8_t> back = ReadPng(dir + "out.png", &w, &h, &has_alpha);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  EXPECT_TRUE(has_alpha);
  for (size_t i = 0; i < W * H; i++) {
    uint8_t r5 = rgba[i * 4] >> 3, g6 = rgba[i * 4 + 1] >> 2, b5 = rgba[i * 4 + 2] >> 3;
    EXPECT_EQ(back[i * 4], (uint8_t)(r5 << 3 | r5 >> 2)) << i;
    EXPECT_EQ(back[i * 4 + 1], (uint8_t)(g6 << 2 | g6 >> 4)) << i;
    EXPECT_EQ(back[i * 4 + 2], (uint8_t)(b5 << 3 | b5 >> 2)) << i;
    EXPECT_EQ(back[i * 4 + 3], rgba[i * 4 + 3]) << i;
  }
  ASSERT_EQ(RunTool("topng " + arc + " FLAT.WBM " + dir + "flat.png"), 0);
  ReadPng(dir + "flat.png", &w, &h, &has_alpha);
  EXPECT_FALSE(has_alpha);
}

}  // namespace
