// The one window: a GTK window holding the web view with the page, built from the window record.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "gtk/bridge.h"
#include "gtk/startup_config.h"

namespace tidewick::gtk {

class AppWindow {
 public:
  // `closed` runs once the window is gone.
  AppWindow(const StartupConfig& config, WebKitWebContext* context, const BridgeConfig& bridge,
            std::function<void()> closed);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  WebKitWebView* view() const { return view_; }
  void show();

 private:
  static void onDestroy(GtkWidget*, gpointer self);
  static void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void onCloseRequest(WebKitWebView*, gpointer self);

  std::string startUri_;
  std::unique_ptr<Bridge> bridge_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<void()> closed_;
  int reloadsAfterCrash_ = 0;
  gint64 lastCrashUs_ = 0;  // monotonic time of the page's last failure
};

}  // namespace tidewick::gtk
