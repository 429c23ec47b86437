// The dialog facility as a user meets it: system message boxes and the folder chooser,
// and the page's own alert/confirm turned into message boxes. Runs under Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "gtk/dialogs.h"

namespace {

using namespace tidewick::gtk;

// Spins the main loop until `done` or about ten seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
  // 2000 rounds with a 5 ms sleep each make the ten seconds; time spent in event handlers comes on
  // top. The condition runs up to twice a round and once more on return, so it must bear
  // repeating. Callers rely on that to leave the window they looked up in their own variable.
  for (int i = 0; i < 2000 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (!done()) g_usleep(5000);
  }
  return done();
}

// The visible dialog of the given kind, if any.
template <typename T>
T* findWindow() {
  // With several matches the last one listed wins, so a test should close its dialog before the
  // next lookup. The pointer is borrowed and holds only until that dialog is destroyed.
  T* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w; w = w->next) {
    if (!gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    // Only two kinds are told apart: any T other than GtkMessageDialog is looked up as a file
    // chooser.
    const bool match = std::is_same_v<T, GtkMessageDialog> ? GTK_IS_MESSAGE_DIALOG(w->data)
                                                           : GTK_IS_FILE_CHOOSER_DIALOG(w->data);
    if (match) found = reinterpret_cast<T*>(w->data);
  }
  // Frees the list cells only; the windows still belong to GTK.
  g_list_free(all);
  return found;
}

std::string messageText(GtkMessageDialog* dialog) {
  // g_object_get hands back a copy to be freed here, and it may be null, which std::string cannot
  // be built from.
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Asks by response id, not by label, so the answer doesn't depend on the language of the buttons.
bool hasButton(GtkDialog* dialog, int response) { return gtk_dialog_get_widget_for_response(dialog, response) != nullptr; }

TEST(Dialogs, MessageBoxAnswersWithTheButtonPressed) {
  for (const bool okCancel : {true, false}) {
    for (const int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL}) {
      // A box without Cancel has no such button to press, which leaves three rounds: OK and Cancel
      // on the two-button box, then OK on the single-button one.
      if (!okCancel && response == GTK_RESPONSE_CANCEL) continue;
      std::optional<bool> answer;
      showMessage(nullptr, "Replace the current plan?", okCancel, [&](bool ok) { answer = ok; });
      GtkMessageDialog* box = nullptr;
      ASSERT_TRUE(spinUntil([&] { return (box = findWindow<GtkMessageDialog>()) != nullptr; }));
      EXPECT_EQ(messageText(box), "Replace the current plan?");
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Tidewick");
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
      EXPECT_TRUE(hasButton(GTK_DIALOG(box), GTK_RESPONSE_OK));
      EXPECT_EQ(hasButton(GTK_DIALOG(box), GTK_RESPONSE_CANCEL), okCancel);
      EXPECT_FALSE(answer.has_value()) << "answered before the user did";
      gtk_dialog_response(GTK_DIALOG(box), response);
      ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
      EXPECT_EQ(*answer, response == GTK_RESPONSE_OK);
      // The old box has to be gone before the next round, or its lookup could find this one again.
      EXPECT_TRUE(spinUntil([&] { return findWindow<GtkMessageDialog>() == nullptr; }));
    }
  }
}

TEST(Dialogs, FolderChooserSelectsFoldersWithThePagesTitle) {
  bool answered = false;
  // Starts with a value, so the last check passes only if cancelling handed over an empty
  // optional.
  std::optional<std::string> path{"unset"};
  pickFolder(nullptr, "Choose a folder of footage", false, [&](std::optional<std::string> p) {
    answered = true;
    path = p;
  });
  GtkFileChooserDialog* chooser = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (chooser = findWindow<GtkFileChooserDialog>()) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a folder of footage");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spinUntil([&] { return answered; }));
  EXPECT_FALSE(path.has_value());
}

TEST(Dialogs, TestAnswerIsIgnoredOutsideAutomation) {
  // The variable is set for the whole process, so it stays in force for both calls below until it
  // is unset at the end.
  g_setenv("TIDEWICK_TEST_PICK_FOLDER", "/tmp", TRUE);
  bool answered = false;
  pickFolder(nullptr, "Choose", false, [&](std::optional<std::string>) { answered = true; });
  GtkFileChooserDialog* chooser = nullptr;
  // Ends on either outcome, so an answer taken from the variable fails the next check at once
  // instead of after the full wait.
  ASSERT_TRUE(spinUntil([&] { return (chooser = findWindow<GtkFileChooserDialog>()) != nullptr || answered; }));
  EXPECT_FALSE(answered) << "the test answer was used in a normal run";
  if (chooser) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  // The callback refers to a local of this test, so it is given the chance to run before the test
  // goes on.
  spinUntil([&] { return answered; });

  std::optional<std::string> path;
  // Same variable, now with the automation flag true: the path must arrive without anyone
  // answering a chooser.
  pickFolder(nullptr, "Choose", true, [&](std::optional<std::string> p) { path = p; });
  ASSERT_TRUE(spinUntil([&] { return path.has_value(); }));
  EXPECT_EQ(*path, "/tmp");
  g_unsetenv("TIDEWICK_TEST_PICK_FOLDER");
}

TEST(Dialogs, PageConfirmWaitsForTheSystemBox) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Connected before the page loads, because its script calls confirm() as soon as it runs.
  useSystemScriptDialogs(view);
  gtk_widget_show_all(window);
  // The page reports through its title: "asking" before confirm(), then "answer:" with the result,
  // which the test reads from outside.
  webkit_web_view_load_html(view,
                            "<script>document.title = 'asking';"
                            "const ok = confirm('Clear the plan?'); document.title = 'answer:' + ok;</script>",
                            "about:blank");
  GtkMessageDialog* box = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (box = findWindow<GtkMessageDialog>()) != nullptr; }));
  EXPECT_EQ(messageText(box), "Clear the plan?");
  EXPECT_TRUE(hasButton(GTK_DIALOG(box), GTK_RESPONSE_CANCEL));
  // The page is held at confirm() until the box is answered.
  for (int i = 0; i < 20; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    // 20 rounds of 10 ms give a page that did not wait at least 200 ms to show its answer.
    g_usleep(10000);
  }
  const char* title = webkit_web_view_get_title(view);
  // A null title passes as well as "asking"; only one starting with "answer:" means the script ran
  // on.
  EXPECT_FALSE(title && std::string(title).rfind("answer:", 0) == 0);
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // The title changes in the web process and reaches this one later, so it is polled rather than
  // read once.
  EXPECT_TRUE(spinUntil([&] {
    const char* t = webkit_web_view_get_title(view);
    return t && std::string(t) == "answer:true";
  }));
  gtk_widget_destroy(window);
}

}  // namespace

int main(int argc, char** argv) {
  // Needs a display: gtk_init ends the process when it cannot open one, before any test runs.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
