#include "gtk/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gtk/app_scheme.h"
#include "gtk/app_window.h"
#include "gtk/facts_engine.h"
#include "gtk/loopback_server.h"
#include "imaging/helper.h"
#include "imaging/helper_pool.h"

namespace tidewick::gtk {
namespace {

// WebKit's media engine cannot play a large file whose first, range-less request is answered
// 206 with only its first 4 MiB (the video track never appears). Range-less requests are
// therefore answered 200 with the whole file, streamed in chunks so memory stays bounded.
constexpr bool kStreamWholeFiles = true;

// Memory limit the web process works to stay under, in MiB (see the web context below).
constexpr unsigned kWebMemoryLimitMiB = 1200;

// Pictures are decoded in helper processes (this binary started again with --image-helper), so
// a decoder that crashes on a hostile file ends a helper, never the window. Two, one per core of
// the machines we measure on. Lives as long as the process: byte commands may still wait on it
// while the shell shuts down.
imaging::HelperPool& imageHelpers() {
  static auto* pool = new imaging::HelperPool({{"/proc/self/exe", imaging::kHelperFlag}, 2, 30000});
  return *pool;
}

// Where the web-process extension (the page's byte channel) lives: beside the binary in a build,
// under the library folder once installed (/usr/bin/tidewick: /usr/lib/tidewick/web-extensions).
// Empty when it is in neither. /proc/self/exe has its links resolved, so ".." is the real parent.
std::string webExtensionsDir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto here = exe.parent_path();
  for (const auto& dir : {here / "web-extensions", here / ".." / TIDEWICK_INSTALL_LIBDIR / "tidewick" / "web-extensions"})
    if (std::filesystem::exists(dir / "libtidewick-bytes.so", error)) return dir.lexically_normal().string();
  return {};
}

struct Shell {
  const StartupConfig& config;
  std::unique_ptr<LoopbackServer> server;
  core::Platform platform;  // what the commands may use besides files
  std::string bytesHook;    // empty without the web-process extension
  WebKitWebContext* context = nullptr;
  std::vector<std::unique_ptr<AppWindow>> windows;
  int open = 0;

  explicit Shell(const StartupConfig& c) : config(c) {}
  ~Shell() {
    windows.clear();
    if (context) g_object_unref(context);
    if (server) server->stop();
  }

  AppWindow* openWindow(bool automated) {
    ++open;
    BridgeConfig bridge{config.appOrigin, server->base(), automated, platform, bytesHook};
    windows.push_back(std::make_unique<AppWindow>(config, context, bridge, [this] {
      if (--open == 0) gtk_main_quit();  // closing the window ends the app
    }));
    return windows.back().get();
  }

  static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    AppWindow* window = shell->openWindow(true);
    window->show();
    return window->view();
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config.identity.productName.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(shell->config.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, guint64(major), guint64(minor), guint64(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
  }

  void start(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
    g_set_prgname(config.identity.identifier.c_str());
    g_set_application_name(config.identity.productName.c_str());
    gtk_window_set_default_icon_name(config.identity.identifier.c_str());

    // The media origin, before any window exists.
    platform.images = [](const std::vector<core::ImageJob>& jobs, unsigned width) {
      return imageHelpers().run(jobs, width);
    };
    platform.facts = readFactsInEngine;
    LoopbackOptions options{config.appOrigin, kStreamWholeFiles, platform};
    server = std::make_unique<LoopbackServer>(std::move(options));
    std::string error;
    if (!server->start(error)) throw std::runtime_error(error);

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", config.dataDir.c_str(), "base-cache-directory", config.cacheDir.c_str(), nullptr);
    // The page holds one big document for hours. WebKit's default limit lets a web process pass a
    // gigabyte before it drops caches, so each folder opened raised the high-water mark; it
    // starts earlier here, and is checked every 5 s instead of 30 (at 30 s the growth stayed).
    // (The strict fraction goes first: each must stay below the next.)
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMiB);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5.0);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    if (!context) throw std::runtime_error("cannot create the web context");
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string extensions = webExtensionsDir();
    if (!extensions.empty()) {
      bytesHook = randomScriptName("tidewickBytes_");
      webkit_web_context_set_web_extensions_directory(context, extensions.c_str());
      webkit_web_context_set_web_extensions_initialization_user_data(
          context, g_variant_new("(ss)", config.appOrigin.c_str(), bytesHook.c_str()));
    }
    registerAppScheme(context, config.appScheme);

    if (config.automated) {
      // WebKitWebDriver asks for the window itself, through the automation session.
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), this);
    } else {
      openWindow(false)->show();
    }
  }
};

}  // namespace

int runShell(int argc, char** argv, const StartupConfig& config) {
  Shell shell(config);
  try {
    shell.start(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "error while running Reelwright: " << e.what() << std::endl;
    return 101;
  }
  gtk_main();
  return 0;
}

}  // namespace tidewick::gtk
