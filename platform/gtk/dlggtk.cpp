// GTK 3 window of the dialog stand-in. The dialog record stays the only state: widgets are
// refreshed from it in the change hook, and a widget's signal is forwarded as the user's
// action (Dlg_UserType, Dlg_UserClick, Dlg_UserSelect) only when the user caused it; while the
// backend itself writes into a widget (g_gtk.updating) its signals are the backend's echo and
// are dropped. When the dialog layer refuses an action (a disabled control) the widget is put
// back to what the record holds.
//
// Everything here runs on the dialog thread: GTK's loop is that thread's wait (the layer's
// event pump), and message boxes or the folder chooser asked for on another thread are run
// there through Dlg_Invoke, which gives up at once when the loop has ended.
#include "platform/dlggtk.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "platform/gtk/dlgprep.h"
#include "platform/plat.h"

struct DlgGtkCtl {
  int id, kind, flags;
  int index;  // in the template
  DlgGtkCell cell;
  GtkWidget *widget;
  char base[DLG_TEXT_MAX * 3];  // the text shown, UTF-8, without its mnemonic
};

// The one window: a process has one dialog thread, and the converter one dialog.
struct DlgGtkState {
  int inited;
  DlgHandle dialog;
  GtkWidget *window;
  GtkWidget *title;  // the caption bar's title, shown whole
  GtkWidget *fixed;  // the client area: the grid of the dialog's controls
  int default_id;    // the default push button
  GtkWidget *focus_chain[DLG_CONTROLS_MAX];  // Tab order
  int focus_count;
  GtkCssProvider *css;
  DlgGtkCtl ctl[DLG_CONTROLS_MAX];
  int count;
  int updating;  // > 0 while the backend writes into widgets
  DlgGtkFont font;
  GtkWidget *modal;  // the open message box or folder chooser, for the report
  const char *modal_text;  // the box's text (null for the chooser) and icon name
  const char *modal_icon;
  int report_dirty;
  char report_path[1024];
};
static DlgGtkState g_gtk;
static std::atomic<int> g_wake_pending{0};

static DlgGtkCtl *DlgGtk_Find(int id) {
  for (int i = 0; i < g_gtk.count; i++)
    if (g_gtk.ctl[i].id == id && id != 0) return &g_gtk.ctl[i];
  return nullptr;
}

static void DlgGtk_Dirty(void) {
  g_gtk.report_dirty = 1;
  if (g_gtk.window) gtk_widget_queue_draw(g_gtk.window);
}

// ---- Event pump ---------------------------------------------------------------------------

static gboolean DlgGtk_WakeIdle(gpointer) {
  g_wake_pending.store(0);
  return G_SOURCE_REMOVE;
}

// Any thread, possibly under the dialog layer's lock: only adds a source. One wake-up source
// at a time is enough, since the waiting loop looks at its queues after every return.
static void DlgGtk_Wake(void) {
  if (!g_wake_pending.exchange(1)) g_idle_add(DlgGtk_WakeIdle, nullptr);
}

static gboolean DlgGtk_TimeUp(gpointer p) {
  *(int *)p = 1;
  return G_SOURCE_REMOVE;
}

static void DlgGtk_Wait(int timeout_ms) {
  if (timeout_ms < 0) {
    g_main_context_iteration(nullptr, TRUE);
    return;
  }
  int fired = 0;
  guint id = g_timeout_add((guint)timeout_ms, DlgGtk_TimeUp, &fired);
  g_main_context_iteration(nullptr, TRUE);
  if (!fired) g_source_remove(id);
}

// ---- Font ----------------------------------------------------------------------------------

void DlgGtk_GetFont(DlgGtkFont *out) {
  if (out) *out = g_gtk.font;
}

// The client area's text is in the dialog's face at its point size, so it grows with the
// desktop's font scale; paddings and spacing stay GTK's own.
static void DlgGtk_LoadCss(int points) {
  char css[1024];
  snprintf(css, sizeof css,
           ".tovan-client, .tovan-client * { font-family: \"%s\"; font-size: %dpt; }\n"
           ".tovan-client progressbar.bordered trough { border: 1px solid #7a7a7a; }\n",
           g_gtk.font.family, points > 0 ? points : 9);
  g_gtk.css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(g_gtk.css, css, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(g_gtk.css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// ---- From the record to the widgets --------------------------------------------------------

static void DlgGtk_SyncList(DlgGtkCtl *c) {
  GtkComboBoxText *combo = GTK_COMBO_BOX_TEXT(c->widget);
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  int n = Dlg_ItemCount(g_gtk.dialog, c->id);
  int same = gtk_tree_model_iter_n_children(model, nullptr) == n;
  char sjis[DLG_ITEM_MAX], utf8[DLG_ITEM_MAX * 3];
  GtkTreeIter it;
  for (int i = 0; i < n && same; i++) {
    Dlg_GetItemText(g_gtk.dialog, c->id, i, sjis, sizeof sjis);
    DlgGtk_ToUtf8(sjis, utf8, sizeof utf8);
    gchar *shown = nullptr;
    if (gtk_tree_model_iter_nth_child(model, &it, nullptr, i))
      gtk_tree_model_get(model, &it, 0, &shown, -1);
    same = shown && strcmp(shown, utf8) == 0;
    g_free(shown);
  }
  if (!same) {
    gtk_combo_box_text_remove_all(combo);
    for (int i = 0; i < n; i++) {
      Dlg_GetItemText(g_gtk.dialog, c->id, i, sjis, sizeof sjis);
      DlgGtk_ToUtf8(sjis, utf8, sizeof utf8);
      gtk_combo_box_text_append_text(combo, utf8);
    }
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), Dlg_GetSelection(g_gtk.dialog, c->id));
}

// The text a widget shows: the record's, with its mnemonic as "(_X)" after it (its own
// underscores doubled so they show as they are).
static void DlgGtk_ShownText(const DlgGtkCtl *c, char *out, size_t cap) {
  size_t n = 0;
  for (const char *p = c->base; *p && n + 3 < cap; p++) {
    if (*p == '_' && c->cell.mnemonic) out[n++] = '_';
    out[n++] = *p;
  }
  if (c->cell.mnemonic && n + 5 < cap) {
    out[n++] = '(';
    out[n++] = '_';
    out[n++] = c->cell.mnemonic;
    out[n++] = ')';
  }
  out[n] = 0;
}

static void DlgGtk_SetLabelText(DlgGtkCtl *c) {
  char shown[sizeof c->base + 8];
  DlgGtk_ShownText(c, shown, sizeof shown);
  if (GTK_IS_LABEL(c->widget)) {
    if (c->cell.mnemonic)
      gtk_label_set_text_with_mnemonic(GTK_LABEL(c->widget), shown);
    else
      gtk_label_set_text(GTK_LABEL(c->widget), shown);
  } else if (GTK_IS_BUTTON(c->widget)) {
    gtk_button_set_use_underline(GTK_BUTTON(c->widget), c->cell.mnemonic != 0);
    gtk_button_set_label(GTK_BUTTON(c->widget), shown);
  }
}

static void DlgGtk_Sync(DlgGtkCtl *c) {
  if (c->id == 0) return;  // labels no one addresses keep their template text
  DlgHandle d = g_gtk.dialog;
  g_gtk.updating++;
  gtk_widget_set_sensitive(c->widget, Dlg_IsEnabled(d, c->id) != 0);
  char sjis[DLG_TEXT_MAX], utf8[DLG_TEXT_MAX * 3];
  if (c->kind != DLG_LIST && c->kind != DLG_PROGRESS) {
    Dlg_GetText(d, c->id, sjis, sizeof sjis);
    DlgGtk_ToUtf8(sjis, utf8, sizeof utf8);
  }
  if (c->kind == DLG_STATIC || c->kind == DLG_BUTTON || c->kind == DLG_CHECKBOX) {
    if (strcmp(c->base, utf8) != 0) {
      snprintf(c->base, sizeof c->base, "%s", utf8);
      DlgGtk_SetLabelText(c);
    }
  }
  switch (c->kind) {
    case DLG_STATIC:
      // A text that is empty takes no room: the hint and summary rows show only when set.
      gtk_widget_set_visible(c->widget, c->base[0] != 0);
      break;
    case DLG_EDIT:
      // Only a real difference is written, so the user's cursor stays where it was.
      if (strcmp(gtk_entry_get_text(GTK_ENTRY(c->widget)), utf8) != 0)
        gtk_entry_set_text(GTK_ENTRY(c->widget), utf8);
      break;
    case DLG_BUTTON:
      break;
    case DLG_CHECKBOX:
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), Dlg_IsChecked(d, c->id) != 0);
      break;
    case DLG_LIST:
      DlgGtk_SyncList(c);
      break;
    case DLG_PROGRESS: {
      int hi = 0, pos = 0;
      Dlg_GetProgress(d, c->id, &hi, &pos);
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c->widget), hi > 0 ? (double)pos / hi : 0.0);
      break;
    }
    default:
      break;
  }
  g_gtk.updating--;
}

static void DlgGtk_SyncTitle(void) {
  char sjis[DLG_TEXT_MAX], utf8[DLG_TEXT_MAX * 3];
  Dlg_GetTitle(g_gtk.dialog, sjis, sizeof sjis);
  DlgGtk_ToUtf8(sjis, utf8, sizeof utf8);
  gtk_window_set_title(GTK_WINDOW(g_gtk.window), utf8);
  gtk_label_set_text(GTK_LABEL(g_gtk.title), utf8);
}

static void DlgGtk_SyncAll(void) {
  DlgGtk_SyncTitle();
  for (int i = 0; i < g_gtk.count; i++) DlgGtk_Sync(&g_gtk.ctl[i]);
}

// What the client area will show, one text a line: the template's labels, the record's texts
// and list items.
static void DlgGtk_ShownTexts(const DlgTemplate *t, std::string *out) {
  char sjis[DLG_TEXT_MAX], utf8[DLG_TEXT_MAX * 3];
  for (int i = 0; i < t->count; i++) {
    const DlgControlDef *d = &t->controls[i];
    DlgGtk_ToUtf8(d->text, utf8, sizeof utf8);
    *out += utf8;
    *out += '\n';
    if (d->id == 0) continue;
    Dlg_GetText(g_gtk.dialog, d->id, sjis, sizeof sjis);
    DlgGtk_ToUtf8(sjis, utf8, sizeof utf8);
    *out += utf8;
    *out += '\n';
    for (int k = 0, n = Dlg_ItemCount(g_gtk.dialog, d->id); k < n; k++) {
      Dlg_GetItemText(g_gtk.dialog, d->id, k, sjis, sizeof sjis);
      DlgGtk_ToUtf8(sjis, utf8, sizeof utf8);
      *out += utf8;
      *out += '\n';
    }
  }
}

static void DlgGtk_Changed(DlgHandle dialog, int id, void *user) {
  (void)user;
  if (dialog != g_gtk.dialog || !g_gtk.window) return;
  if (id == DLG_CHANGE_DESTROYED) {
    // The program is ending (a run still going is finished first): the window goes now.
    gtk_widget_hide(g_gtk.window);
    gdk_display_flush(gdk_display_get_default());
    g_gtk.dialog = 0;
    return;
  }
  if (id == DLG_CHANGE_ALL) {
    DlgGtk_SyncAll();
  } else if (id == 0) {
    DlgGtk_SyncTitle();
  } else if (DlgGtkCtl *c = DlgGtk_Find(id)) {
    DlgGtk_Sync(c);
  }
  DlgGtk_Dirty();
}

// ---- From the user to the dialog -----------------------------------------------------------

static gboolean DlgGtk_ResyncLater(gpointer p) {
  DlgGtkCtl *c = (DlgGtkCtl *)p;
  if (g_gtk.dialog && c->widget) DlgGtk_Sync(c);
  return G_SOURCE_REMOVE;
}

static void DlgGtk_OnEdit(GtkEditable *editable, gpointer p) {
  DlgGtkCtl *c = (DlgGtkCtl *)p;
  if (g_gtk.updating || !g_gtk.dialog) return;
  char sjis[DLG_TEXT_MAX];
  const char *text = gtk_entry_get_text(GTK_ENTRY(editable));
  // Text the record cannot hold (no Shift-JIS form, or too long) is not taken: the edit goes
  // back to what the dialog has, after this signal.
  if (Plat_Utf8ToSjis(text, sjis, sizeof sjis) < 0 || !Dlg_UserType(g_gtk.dialog, c->id, sjis)) {
    gtk_widget_error_bell(c->widget);
    g_idle_add(DlgGtk_ResyncLater, c);
  }
}

static void DlgGtk_OnClick(GtkButton *button, gpointer p) {
  (void)button;
  DlgGtkCtl *c = (DlgGtkCtl *)p;
  if (g_gtk.updating || !g_gtk.dialog) return;
  if (!Dlg_UserClick(g_gtk.dialog, c->id) && g_gtk.dialog) DlgGtk_Sync(c);
}

static void DlgGtk_OnSelect(GtkComboBox *combo, gpointer p) {
  DlgGtkCtl *c = (DlgGtkCtl *)p;
  if (g_gtk.updating || !g_gtk.dialog) return;
  int index = gtk_combo_box_get_active(combo);
  if (index < 0 || !Dlg_UserSelect(g_gtk.dialog, c->id, index)) {
    if (g_gtk.dialog) DlgGtk_Sync(c);
  }
}

static gboolean DlgGtk_OnDelete(GtkWidget *, GdkEvent *, gpointer) {
  // The dialog decides: its close message destroys it, which hides the window.
  if (g_gtk.dialog) Dlg_UserClose(g_gtk.dialog);
  return TRUE;
}

// ---- Report (testing aid) ------------------------------------------------------------------

static void DlgGtk_PutEscaped(FILE *f, const char *s) {
  for (; s && *s; s++) {
    if (*s == '\n')
      fputs("\\n", f);
    else if (*s == '\t')
      fputs("\\t", f);
    else if (*s == '\\')
      fputs("\\\\", f);
    else
      fputc(*s, f);
  }
}

// Screen position of a widget's top-left corner.
static void DlgGtk_RootPos(GtkWidget *w, int *x, int *y) {
  *x = *y = 0;
  GtkWidget *top = gtk_widget_get_toplevel(w);
  GdkWindow *gw = gtk_widget_get_window(top);
  if (!gw) return;
  int ox = 0, oy = 0, wx = 0, wy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  gtk_widget_translate_coordinates(w, top, 0, 0, &wx, &wy);
  *x = ox + wx;
  *y = oy + wy;
}

static void DlgGtk_ReportRect(FILE *f, const char *what, GtkWidget *w, const char *text) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  int x, y;
  DlgGtk_RootPos(w, &x, &y);
  fprintf(f, "%s\t%d\t%d\t%d\t%d\t", what, x, y, a.width, a.height);
  DlgGtk_PutEscaped(f, text);
  fputc('\n', f);
}

struct DlgGtkFindClose {
  GtkWidget *found;
};

static void DlgGtk_SeekClose(GtkWidget *w, gpointer p) {
  DlgGtkFindClose *fc = (DlgGtkFindClose *)p;
  if (fc->found) return;
  GtkStyleContext *sc = gtk_widget_get_style_context(w);
  if (GTK_IS_BUTTON(w) && gtk_style_context_has_class(sc, "titlebutton") &&
      gtk_style_context_has_class(sc, "close")) {
    fc->found = w;
    return;
  }
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), DlgGtk_SeekClose, p);
}

// 1 when the control (or the part of it that takes keys, as a list's button) has the focus.
static int DlgGtk_HasFocus(const DlgGtkCtl *c) {
  GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(g_gtk.window));
  if (!focus || !gtk_window_is_active(GTK_WINDOW(g_gtk.window))) return 0;
  return focus == c->widget || gtk_widget_is_ancestor(focus, c->widget);
}

static void DlgGtk_ReportControl(FILE *f, const DlgGtkCtl *c) {
  GtkAllocation a;
  gtk_widget_get_allocation(c->widget, &a);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(c->widget, g_gtk.fixed, 0, 0, &x, &y);
  int checked = GTK_IS_TOGGLE_BUTTON(c->widget)
                    ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget))
                    : 0;
  int selection = -1, permille = 0;
  const char *text = "";
  char items[4096] = "";
  gchar *owned = nullptr;
  switch (c->kind) {
    case DLG_STATIC:
    case DLG_BUTTON:
    case DLG_CHECKBOX:
      text = c->base;
      break;
    case DLG_EDIT:
      text = gtk_entry_get_text(GTK_ENTRY(c->widget));
      break;
    case DLG_LIST: {
      selection = gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
      owned = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c->widget));
      if (owned) text = owned;
      GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(c->widget));
      GtkTreeIter it;
      size_t used = 0;
      for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
           ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *item = nullptr;
        gtk_tree_model_get(model, &it, 0, &item, -1);
        int n = snprintf(items + used, sizeof items - used, "%s%s", used ? "|" : "",
                         item ? item : "");
        g_free(item);
        if (n < 0 || (size_t)n >= sizeof items - used) break;
        used += (size_t)n;
      }
      break;
    }
    case DLG_PROGRESS:
      permille = (int)(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(c->widget)) * 1000 + 0.5);
      break;
    default:
      break;
  }
  static const char *const kinds[] = {"?", "static", "edit", "button", "checkbox", "list",
                                      "progress"};
  const char *kind = c->kind >= 1 && c->kind <= 6 ? kinds[c->kind] : "?";
  if (c->kind == DLG_BUTTON && (c->flags & DLG_DEFAULT)) kind = "default-button";
  if (c->kind == DLG_STATIC && (c->flags & DLG_RIGHT)) kind = "static-right";
  float xalign = GTK_IS_LABEL(c->widget) ? gtk_label_get_xalign(GTK_LABEL(c->widget)) : 0;
  // The least size the widget asks for (its whole text), so a reader of the report can tell a
  // cut text; hidden widgets take no room.
  int min_w = 0, min_h = 0;
  gtk_widget_get_preferred_width(c->widget, &min_w, nullptr);
  gtk_widget_get_preferred_height_for_width(c->widget, a.width, &min_h, nullptr);
  if (!gtk_widget_get_visible(c->widget)) a.width = a.height = 0;
  fprintf(f, "control\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t", c->id, kind, x, y,
          a.width, a.height, gtk_widget_is_sensitive(c->widget) ? 1 : 0, checked, selection,
          permille, xalign > 0.5f ? 1 : 0, items);
  DlgGtk_PutEscaped(f, text);
  fprintf(f, "\t%c\t%d\t%d\t%d\t%d\n", c->cell.mnemonic ? c->cell.mnemonic : '-',
          DlgGtk_HasFocus(c) ? 1 : 0, min_w, min_h, c->index);
  g_free(owned);
}

static void DlgGtk_ReportModal(FILE *f) {
  GtkWidget *m = g_gtk.modal;
  if (!m || !gtk_widget_get_mapped(m)) return;
  const char *title = gtk_window_get_title(GTK_WINDOW(m));
  if (g_gtk.modal_text) {
    fprintf(f, "box\t%s\t", g_gtk.modal_icon ? g_gtk.modal_icon : "");
    DlgGtk_PutEscaped(f, title);
    fputc('\t', f);
    DlgGtk_PutEscaped(f, g_gtk.modal_text);
    fputc('\n', f);
  } else {
    // The folder the chooser would give now (typed, or the one it shows).
    gchar *now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(m));
    fputs("chooser\t", f);
    DlgGtk_PutEscaped(f, title);
    fputc('\t', f);
    DlgGtk_PutEscaped(f, now ? now : "");
    fputc('\n', f);
    g_free(now);
  }
  static const int responses[] = {GTK_RESPONSE_OK, GTK_RESPONSE_YES, GTK_RESPONSE_NO,
                                  GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL};
  for (int r : responses) {
    GtkWidget *b = gtk_dialog_get_widget_for_response(GTK_DIALOG(m), r);
    if (b && gtk_widget_get_mapped(b))
      DlgGtk_ReportRect(f, "button", b, gtk_button_get_label(GTK_BUTTON(b)));
  }
}

static void DlgGtk_WriteReport(void) {
  if (!g_gtk.report_path[0] || !g_gtk.window || !gtk_widget_get_mapped(g_gtk.window)) return;
  char tmp[1100];
  snprintf(tmp, sizeof tmp, "%s.tmp", g_gtk.report_path);
  FILE *f = fopen(tmp, "w");
  if (!f) return;
  unsigned long xid = 0;
#ifdef GDK_WINDOWING_X11
  GdkWindow *gw = gtk_widget_get_window(g_gtk.window);
  if (gw && GDK_IS_X11_WINDOW(gw)) xid = (unsigned long)gdk_x11_window_get_xid(gw);
#endif
  fprintf(f, "xid\t%lu\n", xid);
  DlgGtk_ReportRect(f, "window", g_gtk.fixed, gtk_window_get_title(GTK_WINDOW(g_gtk.window)));
  GtkAllocation wa;
  gtk_widget_get_allocation(g_gtk.window, &wa);
  int wx = 0, wy = 0;
  DlgGtk_RootPos(g_gtk.window, &wx, &wy);
  fprintf(f, "frame\t%d\t%d\t%d\t%d\n", wx, wy, wa.width, wa.height);
  DlgGtkFindClose fc = {nullptr};
  GtkWidget *bar = gtk_window_get_titlebar(GTK_WINDOW(g_gtk.window));
  if (bar) DlgGtk_SeekClose(bar, &fc);
  if (fc.found) DlgGtk_ReportRect(f, "close", fc.found, "");
  fprintf(f, "font\t%s\t%d\t%d\t%d\n", g_gtk.font.family, g_gtk.font.pixel_size, g_gtk.font.base_x,
          g_gtk.font.base_y);
  // The title as the caption bar shows it: its width and the width its whole text needs.
  GtkAllocation ta;
  gtk_widget_get_allocation(g_gtk.title, &ta);
  int title_need = 0;
  gtk_widget_get_preferred_width(g_gtk.title, &title_need, nullptr);
  fprintf(f, "title\t%d\t%d\n", ta.width, title_need);
  fputs("tab", f);
  for (int i = 0; i < g_gtk.focus_count; i++)
    for (int k = 0; k < g_gtk.count; k++)
      if (g_gtk.ctl[k].widget == g_gtk.focus_chain[i]) fprintf(f, "\t%d", g_gtk.ctl[k].id);
  fputc('\n', f);
  for (int i = 0; i < g_gtk.count; i++) DlgGtk_ReportControl(f, &g_gtk.ctl[i]);
  DlgGtk_ReportModal(f);
  fputs("end\n", f);
  int ok = fclose(f) == 0;
  if (ok) rename(tmp, g_gtk.report_path);
}

static void DlgGtk_AfterPaint(GdkFrameClock *, gpointer) {
  if (!g_gtk.report_dirty) return;
  g_gtk.report_dirty = 0;
  DlgGtk_WriteReport();
}

// Every toplevel has its own frame clock: the report follows the paints of each.
static void DlgGtk_WatchPaints(GtkWidget *w, gpointer) {
  if (!g_gtk.report_path[0]) return;
  GdkFrameClock *clock = gtk_widget_get_frame_clock(w);
  if (clock) g_signal_connect(clock, "after-paint", G_CALLBACK(DlgGtk_AfterPaint), nullptr);
}

// A box or chooser changes by itself (typing in the chooser): each of its paints is reported.
static void DlgGtk_ModalAfterPaint(GdkFrameClock *, gpointer) { DlgGtk_WriteReport(); }

static void DlgGtk_ModalMapped(GtkWidget *w, gpointer) {
  GdkFrameClock *clock = g_gtk.report_path[0] ? gtk_widget_get_frame_clock(w) : nullptr;
  if (clock) g_signal_connect(clock, "after-paint", G_CALLBACK(DlgGtk_ModalAfterPaint), nullptr);
  DlgGtk_Dirty();
  gtk_widget_queue_draw(w);
}

// Shows a modal window (message box or chooser) and returns its response.
static int DlgGtk_RunModal(GtkWidget *dialog) {
  if (g_gtk.window) gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(g_gtk.window));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  GtkWidget *outer = g_gtk.modal;
  g_gtk.modal = dialog;
  g_signal_connect(dialog, "map", G_CALLBACK(DlgGtk_ModalMapped), nullptr);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  g_gtk.modal = outer;
  gtk_widget_destroy(dialog);
  DlgGtk_Dirty();
  return response;
}

// ---- Message boxes and the folder chooser ---------------------------------------------------

struct DlgGtkBox {
  const char *text, *caption;
  int style;
  int result;
};

// The icon of a box style, by its name in the desktop's icon theme.
static const char *DlgGtk_BoxIcon(int style) {
  switch (style & 0xF0) {
    case PLAT_MB_ICONSTOP:
      return "dialog-error";
    case PLAT_MB_ICONQUESTION:
      return "dialog-question";
    case PLAT_MB_ICONWARNING:
      return "dialog-warning";
    case PLAT_MB_ICONINFO:
      return "dialog-information";
    default:
      return nullptr;
  }
}

static void DlgGtk_ShowBox(void *ctx) {
  DlgGtkBox *b = (DlgGtkBox *)ctx;
  // A box asked for while the window is going away has nobody to answer it.
  if (!g_gtk.window || !g_gtk.dialog || !gtk_widget_get_visible(g_gtk.window)) return;
  int yes_no = (b->style & 0x0F) == PLAT_MB_YESNO;
  // The buttons' labels are GTK's own, in the desktop's language.
  GtkWidget *box =
      yes_no ? gtk_dialog_new_with_buttons(b->caption, GTK_WINDOW(g_gtk.window), GTK_DIALOG_MODAL,
                                           Plat_BoxButton(PLAT_IDYES, g_dgettext("gtk30", "_Yes")),
                                           GTK_RESPONSE_YES,
                                           Plat_BoxButton(PLAT_IDNO, g_dgettext("gtk30", "_No")),
                                           GTK_RESPONSE_NO,
                                           (char *)nullptr)
             : gtk_dialog_new_with_buttons(b->caption, GTK_WINDOW(g_gtk.window), GTK_DIALOG_MODAL,
                                           g_dgettext("gtk30", "_OK"), GTK_RESPONSE_OK,
                                           (char *)nullptr);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  const char *icon = DlgGtk_BoxIcon(b->style);
  if (icon) {
    GtkWidget *image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
  }
  GtkWidget *label = gtk_label_new(b->text);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_selectable(GTK_LABEL(label), FALSE);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(row);
  gtk_dialog_set_default_response(GTK_DIALOG(box), yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  g_gtk.modal_text = b->text;
  g_gtk.modal_icon = icon;
  int response = DlgGtk_RunModal(box);
  g_gtk.modal_text = g_gtk.modal_icon = nullptr;
  if (response == GTK_RESPONSE_YES)
    b->result = PLAT_IDYES;
  else if (response == GTK_RESPONSE_NO)
    b->result = PLAT_IDNO;
  else
    b->result = yes_no ? PLAT_IDNO : PLAT_IDOK;  // closed without an answer
}

static int DlgGtk_Present(const char *utf8_text, const char *utf8_caption, int style) {
  DlgGtkBox b = {utf8_text, utf8_caption, style,
                 (style & 0x0F) == PLAT_MB_YESNO ? PLAT_IDNO : PLAT_IDOK};
  Dlg_Invoke(DlgGtk_ShowBox, &b);
  return b.result;
}

struct DlgGtkBrowse {
  const char *title;  // Shift-JIS
  char *out;
  size_t cap;
  int result;
};

static void DlgGtk_ShowChooser(void *ctx) {
  DlgGtkBrowse *b = (DlgGtkBrowse *)ctx;
  if (!g_gtk.window || !g_gtk.dialog) return;
  char title[512];
  DlgGtk_ToUtf8(b->title, title, sizeof title);
  // The button labels are GTK's own, in the desktop's language.
  GtkWidget *chooser = gtk_file_chooser_dialog_new(
      title, GTK_WINDOW(g_gtk.window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Select"),
      GTK_RESPONSE_ACCEPT, (char *)nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(chooser), 640, 440);
  // The browser opens at the folder the field names (the nearest one of its parents that
  // exists), else at the user's home folder rather than at recently used files.
  char start[PLAT_HOST_PATH_MAX] = "";
  if (b->out && b->out[0] && Plat_HostPath(b->out, start, sizeof start)) {
    for (;;) {
      size_t n = strlen(start);
      while (n > 1 && start[n - 1] == '/') start[--n] = 0;
      if (g_file_test(start, G_FILE_TEST_IS_DIR)) break;
      char *slash = strrchr(start, '/');
      if (!slash || slash == start) {
        start[0] = 0;
        break;
      }
      *slash = 0;
    }
  }
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                      start[0] ? start : g_get_home_dir());
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gchar *chosen = nullptr;
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog *d, gint r, gpointer p) {
                     if (r == GTK_RESPONSE_ACCEPT)
                       *(gchar **)p = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                   }),
                   &chosen);
  DlgGtk_RunModal(chooser);
  if (!chosen) return;
  // Only a folder whose path has a Shift-JIS form can be handed on.
  gchar *utf8 = g_filename_to_utf8(chosen, -1, nullptr, nullptr, nullptr);
  if (utf8 && Plat_Utf8ToSjis(utf8, b->out, b->cap) >= 0) b->result = 1;
  g_free(utf8);
  g_free(chosen);
}

static int DlgGtk_Browse(DlgHandle owner, const char *title, char *out, size_t cap) {
  (void)owner;
  DlgGtkBrowse b = {title ? title : "", out, cap, 0};
  Dlg_Invoke(DlgGtk_ShowChooser, &b);
  if (!b.result && cap) out[0] = 0;
  return b.result;
}

// ---- Building the window --------------------------------------------------------------------

static GtkWidget *DlgGtk_MakeWidget(DlgGtkCtl *c, const DlgControlDef *d) {
  DlgGtk_ToUtf8(d->text, c->base, sizeof c->base);
  GtkWidget *w = nullptr;
  switch (d->kind) {
    case DLG_STATIC:
      w = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(w), (d->flags & DLG_RIGHT) ? 1.0f : 0.0f);
      // Long texts (the status line, the summary) wrap rather than widen the window.
      if (d->id != 0 && !(d->flags & DLG_RIGHT) && c->cell.width > 1) {
        gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(w), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(w), 40);
        gtk_label_set_width_chars(GTK_LABEL(w), 30);
      }
      break;
    case DLG_EDIT:
      w = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(w), 36);
      gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);  // Enter presses the default button
      gtk_entry_set_text(GTK_ENTRY(w), c->base);
      g_signal_connect(w, "changed", G_CALLBACK(DlgGtk_OnEdit), c);
      break;
    case DLG_BUTTON:
      w = gtk_button_new();
      if (d->flags & DLG_DEFAULT) gtk_widget_set_can_default(w, TRUE);
      g_signal_connect(w, "clicked", G_CALLBACK(DlgGtk_OnClick), c);
      break;
    case DLG_CHECKBOX:
      w = gtk_check_button_new();
      g_signal_connect(w, "toggled", G_CALLBACK(DlgGtk_OnClick), c);
      break;
    case DLG_LIST:
      w = gtk_combo_box_text_new();
      g_signal_connect(w, "changed", G_CALLBACK(DlgGtk_OnSelect), c);
      break;
    case DLG_PROGRESS:
      w = gtk_progress_bar_new();
      gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
      if (d->flags & DLG_BORDER)
        gtk_style_context_add_class(gtk_widget_get_style_context(w), "bordered");
      break;
    default:
      w = gtk_label_new("");
      break;
  }
  return w;
}

// Keys of the whole window: Escape closes it as the close box does; Enter in an edit or on a
// check box presses the default button (buttons and lists keep Enter for themselves).
static gboolean DlgGtk_OnKey(GtkWidget *, GdkEventKey *e, gpointer) {
  if (!g_gtk.dialog) return FALSE;
  if (e->keyval == GDK_KEY_Escape) {
    Dlg_UserClose(g_gtk.dialog);
    return TRUE;
  }
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) {
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(g_gtk.window));
    if (focus && (GTK_IS_ENTRY(focus) || GTK_IS_CHECK_BUTTON(focus)) && g_gtk.default_id) {
      Dlg_UserClick(g_gtk.dialog, g_gtk.default_id);
      return TRUE;
    }
  }
  return FALSE;
}

static void DlgGtk_OnFocus(GtkWindow *, GtkWidget *, gpointer) { DlgGtk_Dirty(); }
static void DlgGtk_OnResize(GtkWidget *, GdkRectangle *, gpointer) { DlgGtk_Dirty(); }

void DlgGtk_Prepare(const DlgTemplate *t) { DlgPrep_Start(t); }

int DlgGtk_Init(void) {
  if (g_gtk.inited) return 1;
  // GTK may not set the whole locale: numbers the program formats stay in the C form.
  gtk_disable_setlocale();
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  // The name docks and task bars match the window with its desktop entry by: WM_CLASS on X11,
  // the app id on Wayland.
  // (GTK's start-up sets the class from the program name with a capital; it is set again after.)
  g_set_prgname("tovan-converter");
  if (!gtk_init_check(nullptr, nullptr)) {
    DlgPrep_End();  // no window will take what was prepared
    return 0;
  }
  gdk_set_program_class("tovan-converter");
  g_gtk.inited = 1;
  return 1;
}

int DlgGtk_Attach(DlgHandle dialog, const DlgTemplate *t, const DlgGtkLayout *layout) {
  if (!g_gtk.inited || !t || !layout || layout->count < t->count || !Dlg_IsWindow(dialog) ||
      g_gtk.window)
    return 0;
  g_gtk.dialog = dialog;
  const char *report = getenv("TOVAN_DIALOG_REPORT");
  snprintf(g_gtk.report_path, sizeof g_gtk.report_path, "%s", report ? report : "");
  GdkScreen *screen = gdk_screen_get_default();
  DlgPrep_Font(t, gdk_screen_get_resolution(screen), &g_gtk.font);
  // The widgets' texts take the screen's font options and resolution from the toolkit's
  // settings: with those the preparation lays the texts out while the style sheets load.
  gtk_settings_get_for_screen(screen);
  std::string texts;
  DlgGtk_ShownTexts(t, &texts);
  DlgPrep_LayOut(gdk_screen_get_font_options(screen), gdk_screen_get_resolution(screen),
                 texts.c_str());
  DlgGtk_LoadCss(t->font_points);
  DlgPrep_TakeFontMap();

  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_gtk.window = win;
  // A caption bar with the title, the minimise box and the close box, drawn by the window
  // itself so it looks the same with any window manager (or none). The title is shown whole:
  // the window is at least as wide as it needs.
  GtkWidget *bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":minimize,close");
  g_gtk.title = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(g_gtk.title), "title");
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), g_gtk.title);
  gtk_window_set_titlebar(GTK_WINDOW(win), bar);
  gtk_window_set_resizable(GTK_WINDOW(win), TRUE);
  g_signal_connect(win, "delete-event", G_CALLBACK(DlgGtk_OnDelete), nullptr);
  g_signal_connect(win, "key-press-event", G_CALLBACK(DlgGtk_OnKey), nullptr);
  g_signal_connect(win, "set-focus", G_CALLBACK(DlgGtk_OnFocus), nullptr);

  // The client area: a grid with GTK's spacing, each control in its cell.
  GtkWidget *grid = gtk_grid_new();
  g_gtk.fixed = grid;
  gtk_style_context_add_class(gtk_widget_get_style_context(grid), "tovan-client");
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  gtk_container_add(GTK_CONTAINER(win), grid);
  g_signal_connect(grid, "size-allocate", G_CALLBACK(DlgGtk_OnResize), nullptr);

  g_gtk.count = 0;
  g_gtk.default_id = 0;
  GtkWidget *default_button = nullptr, *first_focus = nullptr;
  for (int i = 0; i < t->count && i < DLG_CONTROLS_MAX; i++) {
    const DlgControlDef *d = &t->controls[i];
    DlgGtkCtl *c = &g_gtk.ctl[g_gtk.count++];
    c->id = d->id;
    c->kind = d->kind;
    c->flags = d->flags;
    c->index = i;
    c->cell = layout->cells[i];
    if (c->cell.width < 1) c->cell.width = 1;
    if (c->cell.height < 1) c->cell.height = 1;
    c->widget = DlgGtk_MakeWidget(c, d);
    if (d->kind == DLG_STATIC || d->kind == DLG_BUTTON || d->kind == DLG_CHECKBOX)
      DlgGtk_SetLabelText(c);
    gtk_widget_set_hexpand(c->widget, c->cell.expand != 0);
    if (d->kind == DLG_STATIC || d->kind == DLG_LIST)
      gtk_widget_set_valign(c->widget, GTK_ALIGN_CENTER);
    if (d->kind == DLG_BUTTON || d->kind == DLG_LIST) {
      gtk_widget_set_halign(c->widget, c->cell.expand ? GTK_ALIGN_FILL : GTK_ALIGN_END);
      if (d->kind == DLG_LIST && c->cell.width > 1) gtk_widget_set_halign(c->widget, GTK_ALIGN_FILL);
    }
    gtk_grid_attach(GTK_GRID(grid), c->widget, c->cell.col, c->cell.row, c->cell.width,
                    c->cell.height);
    if (d->kind == DLG_BUTTON && (d->flags & DLG_DEFAULT)) {
      default_button = c->widget;
      g_gtk.default_id = d->id;
    }
    if (d->id == layout->focus_id && d->id) first_focus = c->widget;
  }
  // A label's mnemonic focuses the field it names.
  for (int i = 0; i < g_gtk.count; i++) {
    DlgGtkCtl *c = &g_gtk.ctl[i];
    if (c->kind != DLG_STATIC || !c->cell.mnemonic || !c->cell.target) continue;
    for (int k = 0; k < g_gtk.count; k++)
      if (g_gtk.ctl[k].id == c->cell.target)
        gtk_label_set_mnemonic_widget(GTK_LABEL(c->widget), g_gtk.ctl[k].widget);
  }
  // Tab in reading order: by row, then by column, over the controls that take the focus.
  int order[DLG_CONTROLS_MAX];
  int n = 0;
  for (int i = 0; i < g_gtk.count; i++) {
    int k = g_gtk.ctl[i].kind;
    if (k == DLG_EDIT || k == DLG_BUTTON || k == DLG_CHECKBOX || k == DLG_LIST) order[n++] = i;
  }
  for (int a = 1; a < n; a++)
    for (int b = a; b > 0; b--) {
      const DlgGtkCell &x = g_gtk.ctl[order[b - 1]].cell, &y = g_gtk.ctl[order[b]].cell;
      if (x.row < y.row || (x.row == y.row && x.col <= y.col)) break;
      int tmp = order[b];
      order[b] = order[b - 1];
      order[b - 1] = tmp;
    }
  GList *chain = nullptr;
  g_gtk.focus_count = 0;
  for (int i = 0; i < n; i++) {
    g_gtk.focus_chain[g_gtk.focus_count++] = g_gtk.ctl[order[i]].widget;
    chain = g_list_append(chain, g_gtk.ctl[order[i]].widget);
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(grid), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);

  // The widgets take the record's state (texts, checks, enabling, lists, which rows show)
  // before the window is mapped, so the first paint already shows it: a state changed after
  // the map would be drawn first as it was and then animated by the theme's transitions.
  gtk_widget_show_all(bar);
  gtk_widget_show_all(grid);
  DlgGtk_SyncAll();
  if (default_button) gtk_widget_grab_default(default_button);
  if (first_focus) gtk_widget_grab_focus(first_focus);
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_widget_show(win);
  DlgGtk_WatchPaints(win, nullptr);
  Dlg_SetChangeHook(dialog, DlgGtk_Changed, nullptr);
  Dlg_SetEventPump(DlgGtk_Wait, DlgGtk_Wake);
  Plat_SetMessagePresenter(DlgGtk_Present);
  Dlg_SetBrowser(DlgGtk_Browse);
  DlgGtk_Dirty();
  return 1;
}

void DlgGtk_Detach(void) {
  DlgPrep_End();
  Dlg_SetBrowser(nullptr);
  Plat_SetMessagePresenter(nullptr);
  Dlg_SetEventPump(nullptr, nullptr);
  if (g_gtk.dialog) Dlg_SetChangeHook(g_gtk.dialog, nullptr, nullptr);
  g_gtk.dialog = 0;
  if (g_gtk.window) gtk_widget_destroy(g_gtk.window);
  g_gtk.window = g_gtk.fixed = g_gtk.title = nullptr;
  g_gtk.count = 0;
  if (g_gtk.css) {
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                 GTK_STYLE_PROVIDER(g_gtk.css));
    g_object_unref(g_gtk.css);
    g_gtk.css = nullptr;
  }
  while (gtk_events_pending()) gtk_main_iteration();
}
