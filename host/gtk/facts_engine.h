// The metadata readers run in the host: the page's own reader modules, built into one script,
// on threads of their own, each with its own JavaScriptCore engine. The files are read here, so
// a folder's bytes never travel to the page; only the facts do.
#pragma once

#include <cstdint>

#include "core/facts.h"

namespace tidewick::gtk {

// Runs the readers over a batch (waits for a free engine). Never throws.
core::FactsAnswer readFactsInEngine(core::FactsBatch& batch, std::uint64_t now);

}  // namespace tidewick::gtk
