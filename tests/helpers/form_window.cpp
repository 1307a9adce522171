// A small GTK window for the accessibility tests: a name field, a password field, a check
// box and a button. It writes what happens to it into a state file (replaced whole at each
// change), starting with its X window id and the places of its controls once shown.
//   velorin_form_window <title> <state file> [sans-secret]
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct Form {
  std::string state_file;
  GtkWidget* window = nullptr;
  GtkWidget* name = nullptr;
  GtkWidget* secret = nullptr;
  GtkWidget* accept = nullptr;
  GtkWidget* send = nullptr;
  int clicks = 0;
};

std::string place(Form& form, GtkWidget* widget) {
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(widget, form.window, 0, 0, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(a.width) + " " + std::to_string(a.height);
}

void write_state(Form& form) {
  if (!gtk_widget_get_realized(form.window)) return;
  std::string text;
  text += "xid=" + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(form.window))) + "\n";
  text += "name=" + std::string(gtk_entry_get_text(GTK_ENTRY(form.name))) + "\n";
  text += "accept=" + std::string(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(form.accept)) ? "1" : "0") + "\n";
  text += "clicks=" + std::to_string(form.clicks) + "\n";
  text += "name_at=" + place(form, form.name) + "\n";
  text += "accept_at=" + place(form, form.accept) + "\n";
  text += "send_at=" + place(form, form.send) + "\n";
  const std::string temp = form.state_file + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
  }
  std::rename(temp.c_str(), form.state_file.c_str());
}

void name_widget(GtkWidget* widget, const char* name) { atk_object_set_name(gtk_widget_get_accessible(widget), name); }

}  // namespace

int main(int argc, char** argv) {
  // A fourth argument "sans-secret" leaves the password field out: the window is then one
  // whose picture may leave the machine.
  if (argc != 3 && argc != 4) return 2;
  const bool with_secret = argc == 3 || std::string(argv[3]) != "sans-secret";
  gtk_init(&argc, &argv);
  static Form form;
  form.state_file = argv[2];
  form.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(form.window), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(form.window), 400, 240);
  gtk_window_move(GTK_WINDOW(form.window), 120, 90);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(form.window), box);
  form.name = gtk_entry_new();
  name_widget(form.name, "Nom");
  form.secret = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(form.secret), FALSE);
  gtk_entry_set_text(GTK_ENTRY(form.secret), "hunter2");
  name_widget(form.secret, "Entrée");
  form.accept = gtk_check_button_new_with_label("J'accepte");
  form.send = gtk_button_new_with_label("Envoyer");
  for (GtkWidget* w : {form.name, form.secret, form.accept, form.send})
    if (w != form.secret || with_secret) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);

  g_signal_connect(form.name, "changed", G_CALLBACK(+[](GtkEditable*, gpointer) { write_state(form); }), nullptr);
  g_signal_connect(form.accept, "toggled", G_CALLBACK(+[](GtkToggleButton*, gpointer) { write_state(form); }), nullptr);
  g_signal_connect(form.send, "clicked", G_CALLBACK(+[](GtkButton*, gpointer) {
                     ++form.clicks;
                     write_state(form);
                   }),
                   nullptr);
  g_signal_connect(form.window, "size-allocate",
                   G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer) { write_state(form); }), nullptr);
  g_signal_connect(form.window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     write_state(form);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(form.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(form.window);
  gtk_main();
  return 0;
}
