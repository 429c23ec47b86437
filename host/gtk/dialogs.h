// The dialog facility: the folder chooser, message boxes, and the page's alert/confirm
// shown as system message boxes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace tidewick::gtk {

// Folder chooser in select-folder mode; `done` gets the absolute path, or nullopt on cancel.
// When the view is driven by WebKitWebDriver, TIDEWICK_TEST_PICK_FOLDER (if set) answers
// instead: its value is the chosen path, an empty value a cancel. Normal runs ignore it.
void pickFolder(GtkWindow* parent, const std::string& title, bool automated,
                std::function<void(std::optional<std::string>)> done);

// A modal message box with OK, or OK and Cancel; `done` gets true when OK was pressed.
void showMessage(GtkWindow* parent, const std::string& text, bool okCancel, std::function<void(bool)> done);

// Shows the page's alert() and confirm() as system message boxes; the page waits for the answer.
void useSystemScriptDialogs(WebKitWebView* view);

}  // namespace tidewick::gtk
