// Looks up an embedded document by URL path and expands it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewick::resources {

struct Document {
  std::string contentType;  // e.g. "text/html; charset=utf-8"
  std::string bytes;        // expanded contents
};

// nullopt when no document has that path (exact match, query already removed).
std::optional<Document> find(std::string_view urlPath);

// Expands every embedded document once; false (with a reason) when one is damaged.
bool verifyAll(std::string& reason);

}  // namespace tidewick::resources
