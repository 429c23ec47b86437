// Files dragged onto the window from outside: taken by the shell (the web view must never
// open a dropped file) and handed to the page as absolute paths. Drags that start inside
// the page are left to the web view, so the page's own drag and drop keeps working.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "core/commands.h"

namespace tidewick::gtk {

// `deliver` gets {type: "enter"|"over"|"leave"} or {type: "drop", paths: [...]}.
void interceptFileDrops(WebKitWebView* view, std::function<void(const core::Json&)> deliver);

}  // namespace tidewick::gtk
