// Work the window's first paint needs, done ahead on a thread of its own: while the toolkit
// connects to the display, choosing the dialog font, measuring its base units and loading the
// theme's SVG image loader (the check marks of checked boxes are SVG images); then, while the
// window loads its style sheets, loading the fonts of the template's texts into a font map
// that becomes the window's. Internal to the GTK backend; every call but DlgPrep_Start is made
// on the dialog thread, in this order.
#pragma once
#include <cairo.h>

#include "platform/dialog.h"
#include "platform/dlggtk.h"

// Starts the preparation for template t (kept by pointer: it must outlive the window). Before
// the toolkit starts; a second call while one runs does nothing.
void DlgPrep_Start(const DlgTemplate *t);
// The dialog font of template t at dpi (dots per inch), waiting for the preparation's measures
// when they were made for t on a screen set up as this one is now, else choosing and measuring
// it here. Call before the toolkit's settings exist (no widget yet), as the measures are those
// of the screen's context at that time.
void DlgPrep_Font(const DlgTemplate *t, double dpi, DlgGtkFont *out);
// Lets the thread lay out and draw texts (UTF-8, one a line: what the window will show) in the
// dialog font as the window's widgets will (the screen's font options and resolution, now that
// the toolkit's settings exist), while the caller goes on.
void DlgPrep_LayOut(const cairo_font_options_t *options, double dpi, const char *texts);
// Waits for the thread; the font map it filled becomes the calling thread's default, which the
// widgets created afterwards draw with. Nothing happens when there was no preparation.
void DlgPrep_TakeFontMap(void);
// Ends a preparation in any state and drops what nobody took.
void DlgPrep_End(void);
// The UTF-8 form of a Shift-JIS text for the toolkit; bytes that do not convert show as '?'.
void DlgGtk_ToUtf8(const char *sjis, char *out, size_t cap);
