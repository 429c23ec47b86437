#include "gtk/app_window.h"

#include <iostream>

#include "gtk/dialogs.h"
#include "gtk/downloads.h"
#include "gtk/drops.h"
#include "gtk/navigation.h"
#include "gtk/renderer.h"

namespace tidewick::gtk {
namespace {

// Shown in place of the page once it has failed more times than it is reloaded.
constexpr const char* kPageStoppedHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tidewick</title></head>"
    "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#1b1b1c;color:#e8e8e8;font:16px/1.5 sans-serif\"><div style=\"max-width:34em;padding:2em\">"
    "<h1 style=\"font-size:1.4em\">Tidewick stopped working</h1>"
    "<p id=\"stopped\">The page failed several times in a row, so it was not started again. "
    "Your plan is saved as it was a moment before the failure. Close this window and start Tidewick again "
    "to carry on.</p></div></body></html>";

WebKitSettings* viewSettings() {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
               "enable-media", TRUE, "enable-mediasource", TRUE, "enable-webaudio", TRUE, "enable-webgl", TRUE,
               "enable-back-forward-navigation-gestures", FALSE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE, "enable-developer-extras", FALSE,
               "media-playback-requires-user-gesture", FALSE, nullptr);
  return settings;
}

void paintBackground(GtkWidget* window, const double rgba[4]) {
  gchar* css = g_strdup_printf("window { background-color: rgba(%d,%d,%d,%.3f); }", int(rgba[0] * 255 + 0.5),
                               int(rgba[1] * 255 + 0.5), int(rgba[2] * 255 + 0.5), rgba[3]);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  g_free(css);
}

}  // namespace

AppWindow::AppWindow(const StartupConfig& config, WebKitWebContext* context, const BridgeConfig& bridgeConfig,
                     std::function<void()> closed)
    : startUri_(config.appOrigin + "/" + config.window.page), closed_(std::move(closed)) {
  const WindowRecord& record = config.window;
  const bool automated = bridgeConfig.automated;
  bridge_ = std::make_unique<Bridge>(bridgeConfig);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, record.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), record.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), record.width, record.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  GdkGeometry limits{};
  limits.min_width = record.minWidth;
  limits.min_height = record.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);
  paintBackground(window_, record.background);
  bridge_->setParent(GTK_WINDOW(window_));

  WebKitSettings* settings = viewSettings();
  // Without a graphics card, plain painting: compositing layers on the processor made every
  // review photo cost several times over, and review fell behind on a busy machine.
  if (softwareGl(window_))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                       "user-content-manager", bridge_->contentManager(),
                                       "is-controlled-by-automation", automated, nullptr));
  g_object_unref(settings);
  GdkRGBA background{record.background[0], record.background[1], record.background[2], record.background[3]};
  webkit_web_view_set_background_color(view_, &background);

  keepOnAppOrigin(view_, config.appOrigin);
  // Under WebDriver, WebKit keeps the page's alert/confirm so the driver's alert commands work.
  if (!automated) useSystemScriptDialogs(view_);
  Bridge* bridge = bridge_.get();
  WebKitWebView* view = view_;
  bridge_->attach(view_);
  interceptFileDrops(view_, [bridge, view](const core::Json& event) { bridge->deliverDrag(view, event); });
  saveOwnDownloads(view_, config.appOrigin, [bridge, view](const core::Json& event) { bridge->deliverDownload(view, event); });
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessGone), this);
  g_signal_connect(view_, "close", G_CALLBACK(onCloseRequest), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
  webkit_web_view_load_uri(view_, startUri_.c_str());
}

AppWindow::~AppWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

void AppWindow::show() {
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void AppWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  if (window->closed_) window->closed_();
}

void AppWindow::onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  std::cerr << "tidewick: the page's process ended ("
            << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "ended")
            << ")\n";
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Bring the page back rather than leave an empty window; stop if it keeps failing, and then
  // say so instead of showing nothing (a page without script, so it cannot fail the same way).
  // Failures count as a row while each comes within five minutes of the one before; a page
  // that then ran for longer starts the count again, so a day of use isn't held to three.
  const gint64 nowUs = g_get_monotonic_time();
  if (window->lastCrashUs_ != 0 && nowUs - window->lastCrashUs_ > G_GINT64_CONSTANT(300) * G_USEC_PER_SEC &&
      window->reloadsAfterCrash_ <= 3)
    window->reloadsAfterCrash_ = 0;
  window->lastCrashUs_ = nowUs;
  const int failures = ++window->reloadsAfterCrash_;
  if (failures <= 3) {
    webkit_web_view_load_uri(view, window->startUri_.c_str());
    return;
  }
  if (failures > 4) return;  // the message itself was lost: never loop on it
  std::cerr << "tidewick: the page failed again; not reloading it\n";
  webkit_web_view_load_alternate_html(view, kPageStoppedHtml, "about:blank", nullptr);
}

void AppWindow::onCloseRequest(WebKitWebView*, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (window->window_) gtk_widget_destroy(window->window_);
}

}  // namespace tidewick::gtk
