// export_file: places one file into a folder under a name, as a hard link or a copy.
#pragma once

#include <string>

#include "core/commands.h"

namespace tidewick::core {

// "linked" or "copied", or an error text. `mode` exactly "link" tries a hard link first.
Outcome exportFile(const std::string& src, const std::string& destDir, const std::string& name,
                   const std::string& mode);

}  // namespace tidewick::core
