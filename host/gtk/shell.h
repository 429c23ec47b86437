// Start-up after the configuration: registrations, the web context, the window, the event loop.
#pragma once

#include "gtk/startup_config.h"

namespace tidewick::gtk {

// Runs until the window is closed. Returns the process's exit status; failures to build the
// event loop, window or web view are written to stderr and give 101.
int runShell(int argc, char** argv, const StartupConfig& config);

}  // namespace tidewick::gtk
