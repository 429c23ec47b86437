// The scripts the host injects into the page (sources in host/gtk/scripts/).
#pragma once

namespace tidewick::gtk::scripts {
extern const char* const hostBridge;   // main world: window.tidewickHost
extern const char* const bridgeRelay;  // isolated world: relay to the host's message handler
}  // namespace tidewick::gtk::scripts
