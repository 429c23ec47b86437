// The documents the executable carries as resources (RCDATA, see app.rc).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewick::win {

struct Document {
  std::string contentType;
  std::string_view bytes;  // in the loaded image: lives as long as the process
};

// "/index.html" or "/README.md"; nothing for any other path.
std::optional<Document> findDocument(std::string_view urlPath);

}  // namespace tidewick::win
