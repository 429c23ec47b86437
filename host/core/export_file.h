// export_file: places one file into a folder under a name, as a clone, a hard link or a copy.
#pragma once

#include <string>

#include "core/commands.h"

namespace tidewick::core {

// "cloned", "linked" or "copied", or an error text. `mode` exactly "link" tries a clone, then a
// hard link, before copying.
Outcome exportFile(const std::string& src, const std::string& destDir, const std::string& name,
                   const std::string& mode);

}  // namespace tidewick::core
