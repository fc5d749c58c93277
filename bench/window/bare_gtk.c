/* A bare GTK 3 program for the converter window's first-paint benchmark: a resizable window
   with a header bar and a grid of labelled rows (entries, a list, check boxes, buttons), about
   what the converter shows, and nothing else. After its first paint it creates the file named
   by its first argument and ends. */
#include <gtk/gtk.h>
#include <stdio.h>

static const char *g_mark;

static void after_paint(GdkFrameClock *clock, gpointer win) {
  (void)clock;
  FILE *f = fopen(g_mark, "w");
  if (f) fclose(f);
  gtk_widget_destroy(GTK_WIDGET(win));
  gtk_main_quit();
}

static void on_realize(GtkWidget *win, gpointer data) {
  (void)data;
  g_signal_connect(gtk_widget_get_frame_clock(win), "after-paint", G_CALLBACK(after_paint), win);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: first_paint_bare MARK-FILE\n");
    return 2;
  }
  g_mark = argv[1];
  if (!gtk_init_check(NULL, NULL)) return 1;
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), "A bare window");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(win), bar);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
  gtk_container_add(GTK_CONTAINER(win), grid);
  for (int r = 0; r < 2; r++) {
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new_with_mnemonic("_Folder"), 0, r, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_entry_new(), 1, r, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_button_new_with_mnemonic("_Browse..."), 2, r, 1, 1);
  }
  GtkWidget *combo = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "128 kbit/s");
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Rate"), 0, 2, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), combo, 1, 2, 1, 1);
  for (int r = 0; r < 4; r++)
    gtk_grid_attach(GTK_GRID(grid), gtk_check_button_new_with_label("Data"), 1, 3 + r, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_progress_bar_new(), 0, 7, 3, 1);
  gtk_grid_attach(GTK_GRID(grid), gtk_button_new_with_mnemonic("_Start"), 2, 8, 1, 1);
  g_signal_connect(win, "realize", G_CALLBACK(on_realize), NULL);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
