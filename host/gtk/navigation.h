// Keeps the web view on the app's own origin: web links go to the system browser, the page's
// own blob: URLs are downloaded, new windows and every other destination are refused.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tidewick::gtk {

void keepOnAppOrigin(WebKitWebView* view, const std::string& appOrigin);

// True for URIs on the app's origin (its scheme and host), e.g. "tidewick://localhost/index.html".
bool isAppUri(const std::string& uri, const std::string& appOrigin);

}  // namespace tidewick::gtk
