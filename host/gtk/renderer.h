// Whether this display's OpenGL is drawn by the processor (no graphics card, as on a virtual
// machine or a remote desktop). The web view's layer compositing then costs far more than the
// plain painting it replaces: showing a screen-size photo in review took about four times the
// processor time composited on Mesa's llvmpipe.
#pragma once

#include <gtk/gtk.h>

namespace tidewick::gtk {

// Asked on `window`'s screen. False when it can't be told (no GL at all included: the web
// view then decides for itself).
bool softwareGl(GtkWidget* window);

}  // namespace tidewick::gtk
