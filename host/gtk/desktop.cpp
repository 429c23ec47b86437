/*
 * Starts desktop applications for a folder or a link through GIO, with a launch context from the
 * default display if there is one. Opening a folder reports a failure as text; opening a link
 * drops it.
 */
#include "gtk/desktop.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace tidewick::gtk {
namespace {

GAppLaunchContext* launchContext() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
}

}  // namespace

// The URI is built by GIO, which escapes characters such as spaces. An empty optional means
// success, and a failure without a GError still yields a text.
std::optional<std::string> openFolderInFileManager(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GAppLaunchContext* context = launchContext();
  GError* error = nullptr;
  // Finds the handler and starts it; the file manager's own start-up is not waited for.
  gboolean ok = g_app_info_launch_default_for_uri(uri, context, &error);
  g_free(uri);
  if (context) g_object_unref(context);
  if (ok) return std::nullopt;
  std::string text = error ? error->message : "The file manager could not be started";
  g_clear_error(&error);
  return text;
}

void openInBrowser(const std::string& uri) {
  GAppLaunchContext* context = launchContext();
  g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, nullptr, nullptr);
  if (context) g_object_unref(context);
}

}  // namespace tidewick::gtk
