/*
 * Shows choosers and message boxes without blocking: each function returns at once and the answer
 * arrives later through a callback. The callback is moved to the heap as signal data, and the
 * response handler calls it and then deletes it. Script dialogs from the page reuse showMessage
 * and stay referenced until the user has answered.
 */
#include "gtk/dialogs.h"

#include <cstdlib>

namespace tidewick::gtk {
namespace {

using FolderDone = std::function<void(std::optional<std::string>)>;
using MessageDone = std::function<void(bool)>;

// Any response but accept, or a chooser without a local file name, passes on an empty optional.
// The native chooser is not a widget that GTK owns, so the reference from its creation is released
// here.
void folderChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<FolderDone*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  (*done)(path);
  delete done;
  g_object_unref(dialog);
}

void messageAnswered(GtkDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<MessageDone*>(data);
  // The box is gone before the callback runs, so a callback that opens another dialog doesn't
  // stack it on this one. Closing the box by other means than OK counts as false.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*done)(response == GTK_RESPONSE_OK);
  delete done;
}

gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // Other types, such as prompt, are left to WebKit's own handling by returning FALSE.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  // This reference keeps the dialog open after the handler returns; the page goes on only at the
  // close call below, so a confirm result must be set before it.
  webkit_script_dialog_ref(dialog);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view outside any window the toplevel is not a window, and the box then has no parent.
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  showMessage(parent, webkit_script_dialog_get_message(dialog), type == WEBKIT_SCRIPT_DIALOG_CONFIRM,
              [dialog, type](bool ok) {
                if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
                webkit_script_dialog_close(dialog);
                webkit_script_dialog_unref(dialog);
              });
  return TRUE;
}

}  // namespace

void pickFolder(GtkWindow* parent, const std::string& title, bool automated, FolderDone done) {
  if (automated) {
    if (const char* answer = std::getenv("TIDEWICK_TEST_PICK_FOLDER")) {
      std::optional<std::string> path;
      if (*answer) path = answer;
      // Answers from the main loop, so the callback runs after pickFolder has returned, just as
      // with a real chooser. The last argument frees the pair once the source is removed.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* call = static_cast<std::pair<FolderDone, std::optional<std::string>>*>(data);
            call->first(call->second);
            return G_SOURCE_REMOVE;
          },
          new std::pair<FolderDone, std::optional<std::string>>(std::move(done), path),
          [](gpointer data) { delete static_cast<std::pair<FolderDone, std::optional<std::string>>*>(data); });
      return;
    }
  }
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.empty() ? "Choose a folder" : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select",
      "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  g_signal_connect(chooser, "response", G_CALLBACK(folderChosen), new FolderDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void showMessage(GtkWindow* parent, const std::string& text, bool okCancel, MessageDone done) {
  // The text is passed through "%s" so that percent signs in it are shown and not read as format
  // directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             okCancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                             okCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Tidewick");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(messageAnswered), new MessageDone(std::move(done)));
  gtk_widget_show(dialog);
}

void useSystemScriptDialogs(WebKitWebView* view) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
}

}  // namespace tidewick::gtk
