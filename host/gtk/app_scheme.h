// The app's own origin: the embedded page and read-me on a custom scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tidewick::gtk {

// Answers "<scheme>://localhost/<path>" from the embedded documents; anything else is 404.
void registerAppScheme(WebKitWebContext* context, const std::string& scheme);

}  // namespace tidewick::gtk
