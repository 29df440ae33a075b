// The host window on Linux: a GTK 3 window holding a WebKitGTK 4.1 web view.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/platform/window.h"

namespace nw::host::platform {

namespace {

bool windowingUp = false;

// The application icon, drawn rather than stored: a dark tile with a red and a blue blade.
GdkPixbuf* drawIcon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size, r = s * 0.18;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.08, 0.09, 0.11);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, s * 0.11);
  cairo_set_source_rgb(cr, 0.93, 0.22, 0.27);
  cairo_move_to(cr, s * 0.25, s * 0.78);
  cairo_line_to(cr, s * 0.58, s * 0.22);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.22, 0.52, 0.96);
  cairo_move_to(cr, s * 0.45, s * 0.78);
  cairo_line_to(cr, s * 0.78, s * 0.22);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

gboolean blockContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

void focusViewOnActivate(GObject* window, GParamSpec*, gpointer view) {
  if (gtk_window_is_active(GTK_WINDOW(window))) gtk_widget_grab_focus(GTK_WIDGET(view));
}

// JavaScriptCore settings for the web view's process, which reads them from its environment.
// With WebKitGTK's optimising WebAssembly tier (OMG) the page's analysis of a song runs three to
// eight times slower than with the baseline JIT (BBQ) alone: stages that take tens of
// milliseconds in Chromium run for seconds while OMG is at work on the core's large functions.
// BBQ alone analyses as fast as Chromium does (bench/desktop_bench.mjs). Each is NAME=VALUE text
// in writable storage, as putenv keeps the very text it is given; that bench reads the text out
// of this program to drive WebKitGTK the same way. A value already in the environment wins.
char withoutOptimisingWasmTier[] = "JSC_useOMGJIT=false";
char* const engineSettings[] = {withoutOptimisingWasmTier};

void applyEngineSettings() {
  for (char* setting : engineSettings) {
    const std::string name(setting, std::strchr(setting, '='));
    if (!std::getenv(name.c_str())) putenv(setting);
  }
}

}  // namespace

void messageBox(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (!windowingUp && !initWindowing()) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

bool askYesNo(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  if (!windowingUp && !initWindowing()) return false;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  const bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_YES;
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return yes;
}

const char* webViewFolderName() { return "WebKitGTK"; }

const char* webViewDownloadAddress() { return "https://webkitgtk.org/"; }

std::string missingWebViewMessage(const std::string&, const std::string& downloadAddress) {
  return "Notewright needs the WebKitGTK 4.1 web view, which Linux distributions ship as "
         "libwebkit2gtk-4.1.\n\nInstall it from " +
         downloadAddress + " and try again.";
}

bool initWindowing() {
  if (!windowingUp) windowingUp = gtk_init_check(nullptr, nullptr);
  return windowingUp;
}

std::optional<ScreenSize> primaryScreenSize() {
  if (!initWindowing()) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return ScreenSize{area.width, area.height};
}

std::string runWindow(const WindowSettings& settings) {
  if (!initWindowing()) return "no display to open a window on";
  // Before the web view starts its web process, which inherits the environment.
  applyEngineSettings();

  const std::string cacheFolder = settings.userDataFolder + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", settings.userDataFolder.c_str(), "base-cache-directory", cacheFolder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  GtkWidget* view = context ? webkit_web_view_new_with_context(context) : nullptr;
  if (context) g_object_unref(context);
  if (!view) return "the web view could not be made";

  const GdkRGBA background{((settings.background >> 16) & 0xFF) / 255.0, ((settings.background >> 8) & 0xFF) / 255.0,
                           (settings.background & 0xFF) / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);

  WebKitSettings* viewSettings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(viewSettings, settings.debug);
  if (!settings.debug) g_signal_connect(view, "context-menu", G_CALLBACK(blockContextMenu), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.minWidth;
  hints.min_height = settings.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GList* icons = nullptr;
  for (int size : {256, 64, 48, 32, 16}) icons = g_list_append(icons, drawIcon(size));
  gtk_window_set_icon_list(GTK_WINDOW(window), icons);
  g_list_free_full(icons, g_object_unref);

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(focusViewOnActivate), view);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), settings.url.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return "";
}

}  // namespace nw::host::platform
