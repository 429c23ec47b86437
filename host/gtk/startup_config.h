// The start-up configuration: identity, the window record and where the web view keeps data.
// Assembled on a short-lived thread with an 8 MiB stack, which start-up waits for.
#pragma once

#include <string>

namespace tidewick::gtk {

struct Identity {
  std::string productName = "Tidewick";
  std::string version;  // compiled in
  std::string identifier = "app.tidewick.desktop";
  std::string description = "Turn a pile of footage into a posting plan";
};

struct WindowRecord {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Tidewick";
  int width = 1440, height = 900;       // inner size at start, logical pixels
  int minWidth = 1024, minHeight = 640;
  double background[4] = {27 / 255.0, 27 / 255.0, 28 / 255.0, 1.0};  // #1B1B1C
};

struct StartupConfig {
  Identity identity;
  WindowRecord window;
  std::string appScheme = "tidewick";
  std::string appOrigin = "tidewick://localhost";
  std::string dataDir;   // $XDG_DATA_HOME/app.tidewick.desktop
  std::string cacheDir;  // $XDG_CACHE_HOME/app.tidewick.desktop
  bool automated = false;  // started by WebKitWebDriver
};

enum class ConfigResult { Ok, NoThread, Failed };

// Fills `config`; on Failed, `error` says why.
ConfigResult assembleStartupConfig(StartupConfig& config, std::string& error);

}  // namespace tidewick::gtk
