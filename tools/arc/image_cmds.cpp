// Verbs "topng" and "addpng": converted images (entries *.WBM) to and from PNG. Export widens
// RGB565 by repeating each field's top bits and writes the alpha plane as PNG alpha when the
// image has one; import truncates 8-bit colour to RGB565 (red and blue keep their top 5 bits,
// green its top 6) and keeps the PNG's alpha as the alpha plane only when asked to.
#include <errno.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/archive.h"
#include "common/formats.h"
#include "common/names.h"
#include "platform/plat.h"
#include "tools/arc/arc_tool.h"

// The Shift-JIS entry name for a name given on the command line: upper-cased, ".WBM" added
// when it has no suffix. 0 after printing why not.
static int EntryName(const char *utf8, char *out, int cap) {
  if (Plat_Utf8ToSjis(utf8, out, (size_t)cap - 4) < 0) {
    Tool_Error("%s: the name cannot be written in Shift-JIS", utf8);
    return 0;
  }
  if (!strchr(out, '.')) strcat(out, ".WBM");
  Name_Upper(out);
  if (strlen(out) >= ARC_NAME_SIZE) {
    Tool_Error("%s: the entry name is longer than %d bytes", utf8, ARC_NAME_SIZE - 1);
    return 0;
  }
  return 1;
}

// An image record from RGBA rows (8 bits a component), with or without its alpha plane.
std::vector<uint8_t> Img_FromRgba(const uint8_t *rgba, uint32_t w, uint32_t h, int with_alpha) {
  size_t n = (size_t)w * h;
  std::vector<uint8_t> rec(IMG_HEADER_SIZE + n * (with_alpha ? 3 : 2));
  ImageRecord hdr = {{'I', 'M', 'G', 0}, w, h, with_alpha ? (uint32_t)IMG_ALPHA_PRESENT : 0u};
  memcpy(rec.data(), &hdr, sizeof hdr);
  uint8_t *px = rec.data() + IMG_HEADER_SIZE;
  for (size_t i = 0; i < n; i++) {
    const uint8_t *p = rgba + i * 4;
    uint16_t v = (uint16_t)((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
    px[i * 2] = (uint8_t)v;
    px[i * 2 + 1] = (uint8_t)(v >> 8);
    if (with_alpha) px[n * 2 + i] = p[3];
  }
  return rec;
}

int Verb_ToPng(int argc, char **argv) {
  if (argc != 3) {
    Tool_Error("usage: tovan-arc topng <archive> <entry> <out.png>");
    return ARC_EXIT_USAGE;
  }
  char entry[ARC_NAME_SIZE * 4];
  if (!EntryName(argv[1], entry, sizeof entry) || !Tool_OpenArchive(argv[0])) return ARC_EXIT_ERROR;
  uint32_t len = 0;
  uint8_t *data = Arc_Load(entry, &len);
  Tool_CloseArchive();
  if (!data) {
    Tool_Error("%s: no entry %s (or it cannot be read)", argv[0], argv[1]);
    return ARC_EXIT_ERROR;
  }
  ImageRecord hdr;
  uint64_t need = 0;
  if (len >= IMG_HEADER_SIZE) {
    memcpy(&hdr, data, sizeof hdr);
    need = Img_PayloadSize(hdr.width, hdr.height, hdr.alpha != 0);
  }
  if (need == 0 || need > len || hdr.width == 0 || hdr.height == 0) {
    Tool_Error("%s is not a converted image (%u bytes do not hold its pixels)", argv[1], len);
    free(data);
    return ARC_EXIT_ERROR;
  }
  size_t n = (size_t)hdr.width * hdr.height;
  std::vector<uint8_t> rgba(n * 4);
  const uint8_t *px = data + IMG_HEADER_SIZE;
  for (size_t i = 0; i < n; i++) {
    uint16_t v = (uint16_t)(px[i * 2] | px[i * 2 + 1] << 8);
    uint8_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    rgba[i * 4] = (uint8_t)(r << 3 | r >> 2);
    rgba[i * 4 + 1] = (uint8_t)(g << 2 | g >> 4);
    rgba[i * 4 + 2] = (uint8_t)(b << 3 | b >> 2);
    rgba[i * 4 + 3] = hdr.alpha ? px[n * 2 + i] : 255;
  }
  free(data);
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = hdr.width;
  img.height = hdr.height;
  img.format = hdr.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb;
  const uint8_t *rows = rgba.data();
  if (!hdr.alpha) {
    rgb.resize(n * 3);
    for (size_t i = 0; i < n; i++) memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    rows = rgb.data();
  }
  // Written beside the target and renamed over it when complete, as every output of the tools.
  PlatReplace r;
  FILE *f = Plat_ReplaceBeginHost(&r, argv[2]);
  if (!f) {
    Tool_Error("cannot create %s: %s", argv[2], strerror(errno));
    return ARC_EXIT_ERROR;
  }
  if (!png_image_write_to_stdio(&img, f, 0, rows, 0, nullptr)) {
    Plat_ReplaceAbort(&r);
    Tool_Error("cannot write %s: %s", argv[2], img.message);
    return ARC_EXIT_ERROR;
  }
  if (!Plat_ReplaceCommit(&r)) {
    Tool_Error("cannot write %s: %s", argv[2], strerror(errno));
    return ARC_EXIT_ERROR;
  }
  printf("%s: %u x %u%s -> %s\n", argv[1], hdr.width, hdr.height, hdr.alpha ? " with alpha" : "",
         argv[2]);
  return ARC_EXIT_OK;
}

// Rewrites the archive with every entry it held (stored as they decode) but the one named, then
// that one. A missing archive is created.
static int ReplaceEntry(const char *archive, const char *entry, const std::vector<uint8_t> &rec) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> keep;
  FILE *probe = fopen(archive, "rb");
  if (probe) {
    fclose(probe);
    if (!Tool_OpenArchive(archive)) return 0;
    for (int i = 0; i < Arc_EntryCount(); i++) {
      char name[ARC_NAME_SIZE];
      memcpy(name, Arc_GetRecord(i)->name, sizeof name);
      name[ARC_NAME_SIZE - 1] = 0;
      if (!strcmp(name, entry)) continue;
      uint32_t len = 0;
      uint8_t *data = Arc_LoadIndex(i, &len);
      if (!data) {
        Tool_Error("%s: entry %d cannot be read; the archive is left as it was", archive, i);
        Tool_CloseArchive();
        return 0;
      }
      keep.emplace_back(name, std::vector<uint8_t>(data, data + len));
      free(data);
    }
    Tool_CloseArchive();
  }
  std::string path = archive;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  char sjis_folder[4096], sjis_archive[4096];
  if (Plat_Utf8ToSjis(folder.c_str(), sjis_folder, sizeof sjis_folder) < 0 ||
      Plat_Utf8ToSjis(archive, sjis_archive, sizeof sjis_archive) < 0 ||
      !Arc_BeginWrite(sjis_folder)) {
    Tool_Error("cannot write an archive in %s", folder.c_str());
    return 0;
  }
  keep.emplace_back(entry, rec);
  for (auto &e : keep) {
    if (!Arc_AddEntry(e.first.c_str(), e.second.data(), (int32_t)e.second.size(),
                      e.second.empty() ? 0 : 1)) {
      Tool_Error("%s: entry %s could not be written", archive, e.first.c_str());
      Arc_AbortWrite();
      return 0;
    }
  }
  if (!Arc_FinishWrite(sjis_archive)) {
    Tool_Error("cannot write %s", archive);
    return 0;
  }
  return 1;
}

int Verb_AddPng(int argc, char **argv) {
  int with_alpha = 0;
  std::vector<char *> args;
  for (int i = 0; i < argc; i++) {
    if (!strcmp(argv[i], "--alpha")) with_alpha = 1;
    else args.push_back(argv[i]);
  }
  if (args.size() != 3) {
    Tool_Error("usage: tovan-arc addpng <archive> <entry> <in.png> [--alpha]");
    return ARC_EXIT_USAGE;
  }
  char entry[ARC_NAME_SIZE * 4];
  if (!EntryName(args[1], entry, sizeof entry)) return ARC_EXIT_ERROR;
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, args[2])) {
    Tool_Error("cannot read %s: %s", args[2], img.message);
    return ARC_EXIT_ERROR;
  }
  img.format = PNG_FORMAT_RGBA;
  uint64_t bytes = (uint64_t)img.width * img.height * 4;
  if (Img_PayloadSize(img.width, img.height, with_alpha) == 0 || bytes > 0x7FFFFFFF) {
    Tool_Error("%s: %u x %u is too large for a converted image", args[2], img.width, img.height);
    png_image_free(&img);
    return ARC_EXIT_ERROR;
  }
  std::vector<uint8_t> rgba((size_t)bytes);
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) {
    Tool_Error("cannot read %s: %s", args[2], img.message);
    return ARC_EXIT_ERROR;
  }
  std::vector<uint8_t> rec = Img_FromRgba(rgba.data(), img.width, img.height, with_alpha);
  if (!ReplaceEntry(args[0], entry, rec)) return ARC_EXIT_ERROR;
  printf("%s: %u x %u%s added to %s as %s\n", args[2], img.width, img.height,
         with_alpha ? " with alpha" : "", args[0], args[1]);
  return ARC_EXIT_OK;
}
