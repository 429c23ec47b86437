// Downloads the app's own page starts (a link with `download` to one of its blob: URLs) are saved
// in the user's download folder under a name no file has yet; every other download is refused.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/commands.h"

namespace tidewick::gtk {

// `report` gets each saved or failed download of this view's page: {type: "saved", folder, name}
// or {type: "failed", error}. Stays in force as long as the view lives.
void saveOwnDownloads(WebKitWebView* view, const std::string& appOrigin, std::function<void(const core::Json&)> report);

// True for a blob: URL made by a page of the app's origin, e.g. "blob:tidewick://localhost/…".
bool isAppBlob(const std::string& uri, const std::string& appOrigin);

// The user's download folder: the XDG download directory, else ~/Downloads.
std::string downloadFolder();

// `name` numbered for its nth try: "posting-plan.csv", "posting-plan (2).csv", …
std::string numberedName(const std::string& name, int n);

}  // namespace tidewick::gtk
