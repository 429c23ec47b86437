#include "gtk/renderer.h"

#include <epoxy/gl.h>

#include <cstring>

namespace tidewick::gtk {

namespace {

bool softwareRenderer(GdkWindow* surface) {
  GError* error = nullptr;
  GdkGLContext* context = gdk_window_create_gl_context(surface, &error);
  if (!context) {
    g_clear_error(&error);
    return false;
  }
  bool software = false;
  if (gdk_gl_context_realize(context, &error)) {
    gdk_gl_context_make_current(context);
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                            std::strstr(renderer, "swrast") || std::strstr(renderer, "Software Rasterizer"));
    gdk_gl_context_clear_current();
  }
  g_clear_error(&error);
  g_object_unref(context);
  return software;
}

}  // namespace

bool softwareGl(GtkWidget* window) {
  // Asked of a window of its own, never shown: a GL context made on the app's window left the
  // web view's plain painting with nothing on screen.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_screen(GTK_WINDOW(probe), gtk_widget_get_screen(window));
  gtk_widget_realize(probe);
  GdkWindow* surface = gtk_widget_get_window(probe);
  const bool software = surface && softwareRenderer(surface);
  gtk_widget_destroy(probe);
  return software;
}

}  // namespace tidewick::gtk
