// GTK 3 backend of the dialog stand-in: shows a dialog record as a real window. Every control
// of the template becomes a widget in a cell of a grid that the front end gives (rows of a
// label and its field, GTK's own spacing), so nothing is cut or overlaps at any font size and
// the window can be resized; the widgets show what the record holds (text, enabling, checks,
// list items and selection, progress) and hand the user's typing, clicks and choices to the
// dialog layer as a user's actions, so the dialog procedure keeps every rule. While attached
// the backend also shows message boxes (Plat_MessageBox) as modal boxes over the window and
// answers Dlg_BrowseFolder with GTK's folder chooser; its event loop runs on the dialog thread
// through the layer's event pump, so the window stays live while a worker reports.
//
// The dialog font is rarely installed here: the face itself is used when fontconfig knows it,
// else IPAPGothic (the proportional Japanese face the Japanese desktop font stands for), else
// IPAGothic, else whatever fontconfig offers for Japanese. Base units are measured from it as
// the desktop system does: x = (width of the 52 Latin letters / 26 + 1) / 2, y = the font's
// height (ascent + descent) in pixels at the template's point size on this screen.
//
// Testing aid: when the environment variable TOVAN_DIALOG_REPORT names a file, the backend
// rewrites it (whole, by rename) after every repaint that follows a change, with the window,
// the font, every control as laid out on screen (with its least size, its mnemonic and whether
// it has the focus), the Tab order and any open message box or folder chooser.
#pragma once
#include "platform/dialog.h"

// Starts the work the first paint of template t's window needs (the dialog font, its base
// units, the fonts of its texts, the theme's image loaders) on a thread of its own, so that it
// runs while DlgGtk_Init connects to the display; DlgGtk_Attach waits for it and DlgGtk_Detach
// ends it when no window came. Optional; call before DlgGtk_Init.
void DlgGtk_Prepare(const DlgTemplate *t);
// Opens the display; 1 when there is one. Call on the thread that will be the dialog thread,
// before anything else of this backend.
int DlgGtk_Init(void);
// Where one control of the template stands in the window's grid, by its index in the template.
struct DlgGtkCell {
  int row, col, width, height;  // grid cells (width and height at least 1)
  int expand;                   // takes extra width when the window is made wider
  char mnemonic;                // Alt + this letter (upper case); 0 for none
  int target;                   // a label's mnemonic focuses this control id (0: itself)
};
// One cell per template control, in template order. Tab goes through the controls in reading
// order (row, then column); focus starts on focus_id; Enter in an edit or a check box presses
// the default button; Escape closes the window as its close box does.
struct DlgGtkLayout {
  const DlgGtkCell *cells;
  int count;
  int focus_id;
};
// Builds and shows the window of the dialog (created from template t) and takes over the
// message boxes and the folder browser. Dialog thread; 1 on success.
int DlgGtk_Attach(DlgHandle dialog, const DlgTemplate *t, const DlgGtkLayout *layout);
// Takes the window down and gives back the message boxes, the browser and the pump.
void DlgGtk_Detach(void);

// The dialog font's choice and base units (valid after DlgGtk_Attach), for tests and reports.
struct DlgGtkFont {
  char family[128];  // UTF-8
  int pixel_size;    // em size in pixels
  int base_x, base_y;
};
void DlgGtk_GetFont(DlgGtkFont *out);
