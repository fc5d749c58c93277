// The dialog font and the rest of the first paint's preparation (see dlgprep.h).
//
// The dialog font is rarely installed here: the face itself is used when fontconfig knows it,
// else IPAPGothic (the proportional Japanese face the Japanese desktop font stands for), else
// IPAGothic, else whatever fontconfig offers for Japanese. Base units are measured from it as
// the desktop system does: x = (width of the 52 Latin letters / 26 + 1) / 2, y = the font's
// height (ascent + descent) in pixels at the template's point size on this screen.
//
// The thread measures in a pango context of a font map of its own, set up as the screen's
// context is before the toolkit's settings exist: the usual resolution and no font options.
// When the screen turns out to differ, the dialog thread measures on the screen's own context,
// so the measures never depend on whether the preparation ran. Pango objects are used by one
// thread at a time: the font map passes to the dialog thread only after the join, and until
// then the dialog thread's own contexts use a font map of their own.
#include "platform/gtk/dlgprep.h"

#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <stdio.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/leaks.h"
#include "platform/plat.h"

// The 52 letters whose average width is the horizontal base unit.
static const char DLGPREP_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Faces standing in for the dialog font when it is not installed (see above).
static const char *const DLGPREP_STAND_INS[] = {"IPAPGothic", "IPAGothic"};
// The resolution the preparation assumes: the toolkit's when the desktop sets none.
static const double DLGPREP_DPI = 96.0;
// A symbolic image of the kind the theme draws check marks with: loading it brings in the SVG
// loader and its libraries, so the first paint does not wait for them.
static const char DLGPREP_SVG[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
    "<style>.s{fill:#333333}</style><path class=\"s\" d=\"M12.5 3L6 9.5 3.5 7 2 8.5l4 4 8-8z\"/>"
    "</svg>";

// Shared between the dialog thread and the preparation's thread, under lock.
struct DlgPrepState {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  const DlgTemplate *t;  // what is prepared (null: nothing)
  int measured;          // font holds the thread's choice and measures
  int lay_out;           // the dialog thread has given the screen's setup
  int cancel;            // nobody will take anything: the thread ends soon
  cairo_font_options_t *options;  // the screen's setup for the texts
  double dpi;
  std::string texts;  // the window's, one a line
  DlgGtkFont font;
  PangoFontMap *map;  // the thread's until laid_out, then the dialog thread's
};
static DlgPrepState g_prep;

void DlgGtk_ToUtf8(const char *sjis, char *out, size_t cap) {
  if (!sjis) sjis = "";
  if (Plat_SjisToUtf8(sjis, out, cap) >= 0) return;
  size_t i = 0;
  for (; sjis[i] && i + 1 < cap; i++) out[i] = (sjis[i] & 0x80) ? '?' : sjis[i];
  out[i] = 0;
}

static int DlgPrep_FamilyInstalled(const char *family) {
  FcPattern *p = FcPatternCreate();
  if (!p) return 0;
  FcPatternAddString(p, FC_FAMILY, (const FcChar8 *)family);
  FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, (char *)nullptr);
  FcFontSet *fs = os ? FcFontList(nullptr, p, os) : nullptr;
  int found = fs && fs->nfont > 0;
  if (fs) FcFontSetDestroy(fs);
  if (os) FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  return found;
}

// The face itself, a stand-in, else fontconfig's choice for Japanese text.
static void DlgPrep_PickFamily(const char *utf8_face, char *out, size_t cap) {
  size_t n = strlen(utf8_face);
  if (n > 0 && n < cap && DlgPrep_FamilyInstalled(utf8_face)) {
    memcpy(out, utf8_face, n + 1);
    return;
  }
  for (const char *face : DLGPREP_STAND_INS)
    if (DlgPrep_FamilyInstalled(face)) {
      snprintf(out, cap, "%s", face);
      return;
    }
  snprintf(out, cap, "Sans");
  FcPattern *p = FcPatternCreate();
  if (!p) return;
  FcPatternAddString(p, FC_LANG, (const FcChar8 *)"ja");
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  FcPattern *m = FcFontMatch(nullptr, p, &r);
  FcChar8 *family = nullptr;
  if (m && FcPatternGetString(m, FC_FAMILY, 0, &family) == FcResultMatch && family)
    snprintf(out, cap, "%s", (const char *)family);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
}

// The em size in pixels of the template's point size at dpi.
static int DlgPrep_PixelSize(const DlgTemplate *t, double dpi) {
  if (dpi <= 0) dpi = DLGPREP_DPI;
  int points = t->font_points > 0 ? t->font_points : 9;
  return (int)(points * dpi / 72 + 0.5);
}

// The dialog font f: its face at its em size.
static PangoFontDescription *DlgPrep_Description(const DlgGtkFont *f) {
  PangoFontDescription *fd = pango_font_description_new();
  pango_font_description_set_family(fd, f->family);
  pango_font_description_set_absolute_size(fd, f->pixel_size * PANGO_SCALE);
  return fd;
}

// Base units of f->family at f->pixel_size, measured in context pc.
static void DlgPrep_Measure(PangoContext *pc, DlgGtkFont *f) {
  PangoFontDescription *fd = DlgPrep_Description(f);
  PangoLayout *layout = pango_layout_new(pc);
  pango_layout_set_font_description(layout, fd);
  pango_layout_set_text(layout, DLGPREP_LETTERS, -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  PangoFontMetrics *m = pango_context_get_metrics(pc, fd, pango_language_from_string("ja"));
  int height = PANGO_PIXELS(pango_font_metrics_get_ascent(m)) +
               PANGO_PIXELS(pango_font_metrics_get_descent(m));
  pango_font_metrics_unref(m);
  g_object_unref(layout);
  pango_font_description_free(fd);
  f->base_x = (w / 26 + 1) / 2;
  f->base_y = height > 0 ? height : h;
  if (f->base_x <= 0) f->base_x = 1;
  if (f->base_y <= 0) f->base_y = 1;
}

// The room the texts are drawn into: glyphs outside it would be left undrawn.
enum { DLGPREP_CANVAS = 1024 };

// Lays out and draws the texts in the dialog font as the window's style sets it (its face at
// the em size), so their fonts are found and opened, their glyphs measured and rendered into
// the fonts' glyph caches.
static void DlgPrep_LayOutTexts(PangoContext *pc, const std::string &texts, const DlgGtkFont *f) {
  PangoFontDescription *fd = DlgPrep_Description(f);
  PangoLayout *layout = pango_layout_new(pc);
  pango_layout_set_font_description(layout, fd);
  pango_layout_set_text(layout, texts.c_str(), (int)texts.size());
  cairo_surface_t *canvas =
      cairo_image_surface_create(CAIRO_FORMAT_A8, DLGPREP_CANVAS, DLGPREP_CANVAS);
  cairo_t *cr = cairo_create(canvas);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  cairo_surface_destroy(canvas);
  g_object_unref(layout);
  pango_font_description_free(fd);
}

static void DlgPrep_LoadSvgLoader(void) {
  GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (!loader) return;
  gdk_pixbuf_loader_write(loader, (const guchar *)DLGPREP_SVG, sizeof DLGPREP_SVG - 1, nullptr);
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
}

static void DlgPrep_Run(const DlgTemplate *t) {
  // fontconfig, pango and the image loaders keep caches for the life of the process.
  Plat_ForeignBegin();
  DlgGtkFont f = {};
  char face[256];
  DlgGtk_ToUtf8(t->font_face, face, sizeof face);
  DlgPrep_PickFamily(face, f.family, sizeof f.family);
  f.pixel_size = DlgPrep_PixelSize(t, DLGPREP_DPI);
  PangoFontMap *map = pango_cairo_font_map_new();
  PangoContext *pc = pango_font_map_create_context(map);
  pango_cairo_context_set_resolution(pc, DLGPREP_DPI);
  DlgPrep_Measure(pc, &f);
  g_object_unref(pc);
  {
    std::lock_guard<std::mutex> lk(g_prep.lock);
    g_prep.font = f;
    g_prep.measured = 1;
  }
  g_prep.changed.notify_all();
  DlgPrep_LoadSvgLoader();
  // The texts wait for the screen's setup, known once the toolkit's settings exist.
  std::unique_lock<std::mutex> lk(g_prep.lock);
  g_prep.changed.wait(lk, [] { return g_prep.lay_out || g_prep.cancel; });
  if (!g_prep.cancel) {
    lk.unlock();
    pc = pango_font_map_create_context(map);
    pango_cairo_context_set_font_options(pc, g_prep.options);
    pango_cairo_context_set_resolution(pc, g_prep.dpi);
    DlgPrep_LayOutTexts(pc, g_prep.texts, &f);
    g_object_unref(pc);
    lk.lock();
  }
  g_prep.map = map;  // read after the join
  lk.unlock();
  Plat_ForeignEnd();
}

void DlgPrep_Start(const DlgTemplate *t) {
  std::lock_guard<std::mutex> lk(g_prep.lock);
  if (!t || g_prep.t || g_prep.thread.joinable()) return;
  g_prep.t = t;
  g_prep.measured = g_prep.lay_out = g_prep.cancel = 0;
  g_prep.thread = std::thread(DlgPrep_Run, t);
}

void DlgPrep_Font(const DlgTemplate *t, double dpi, DlgGtkFont *out) {
  GdkScreen *screen = gdk_screen_get_default();
  // The thread's measures hold for a screen whose context is set up as the thread's was.
  int fits = (dpi <= 0 ? DLGPREP_DPI : dpi) == DLGPREP_DPI && !gdk_screen_get_font_options(screen);
  DlgGtkFont f = {};
  int prepared = 0;
  {
    std::unique_lock<std::mutex> lk(g_prep.lock);
    if (g_prep.t == t && g_prep.thread.joinable()) {
      g_prep.changed.wait(lk, [] { return g_prep.measured != 0; });
      f = g_prep.font;
      prepared = 1;
    }
  }
  if (prepared && fits) {
    *out = f;
    return;
  }
  if (!prepared) {  // (a preparation's choice of face holds at any size)
    char face[256];
    DlgGtk_ToUtf8(t->font_face, face, sizeof face);
    DlgPrep_PickFamily(face, f.family, sizeof f.family);
  }
  f.pixel_size = DlgPrep_PixelSize(t, dpi);
  PangoContext *pc = gdk_pango_context_get_for_screen(screen);
  DlgPrep_Measure(pc, &f);
  g_object_unref(pc);
  *out = f;
}

void DlgPrep_LayOut(const cairo_font_options_t *options, double dpi, const char *texts) {
  {
    std::lock_guard<std::mutex> lk(g_prep.lock);
    if (!g_prep.thread.joinable() || g_prep.lay_out) return;
    g_prep.options = options ? cairo_font_options_copy(options) : cairo_font_options_create();
    g_prep.dpi = dpi;
    g_prep.texts = texts ? texts : "";
    g_prep.lay_out = 1;
  }
  g_prep.changed.notify_all();
}

static void DlgPrep_Join(void) {
  if (g_prep.thread.joinable()) g_prep.thread.join();
  if (g_prep.options) cairo_font_options_destroy(g_prep.options);
  g_prep.options = nullptr;
  std::string().swap(g_prep.texts);
}

void DlgPrep_TakeFontMap(void) {
  {
    std::lock_guard<std::mutex> lk(g_prep.lock);
    if (!g_prep.thread.joinable() || !g_prep.lay_out) return;
  }
  DlgPrep_Join();
  if (g_prep.map) pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(g_prep.map));
  DlgPrep_End();
}

void DlgPrep_End(void) {
  {
    std::lock_guard<std::mutex> lk(g_prep.lock);
    g_prep.cancel = 1;
  }
  g_prep.changed.notify_all();
  DlgPrep_Join();
  if (g_prep.map) g_object_unref(g_prep.map);
  g_prep.map = nullptr;
  g_prep.t = nullptr;
}
