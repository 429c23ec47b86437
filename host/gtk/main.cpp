// Tidewick for Linux: one window with the page, the command bridge and the media origin.
#include <cstring>
#include <iostream>

#include "gtk/shell.h"
#include "gtk/startup_config.h"
#include "imaging/helper.h"

int main(int argc, char** argv) {
  using namespace tidewick::gtk;
  // The app started again as its own image helper: decoding apart from the window (see shell.cpp).
  if (argc == 2 && std::strcmp(argv[1], tidewick::imaging::kHelperFlag) == 0)
    return tidewick::imaging::runImageHelper(0, 1, argv[0]);
  StartupConfig config;
  std::string error;
  switch (assembleStartupConfig(config, error)) {
    case ConfigResult::NoThread:
      std::cerr << "unable to create thread with 8MiB stack" << std::endl;
      return 101;
    case ConfigResult::Failed:
      std::cerr << "failed to create the start-up configuration: " << error << std::endl;
      return 101;
    case ConfigResult::Ok:
      break;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << config.identity.productName << " " << config.identity.version << std::endl;
    return 0;
  }
  // No other arguments are taken; GTK's own are left to it.
  return runShell(argc, argv, config);
}
