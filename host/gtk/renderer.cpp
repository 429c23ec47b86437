#include "gtk/renderer.h"

#include <epoxy/gl.h>

#include <cstring>

namespace tidewick::gtk {

bool softwareGl(GtkWidget* window) {
  gtk_widget_realize(window);
  GdkWindow* surface = gtk_widget_get_window(window);
  if (!surface) return false;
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

}  // namespace tidewick::gtk
