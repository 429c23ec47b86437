/*
 * Maps two fixed URL paths to resources in the running executable and returns their bytes in
 * place, so there is nothing to free.
 */
#include "win/resources.h"

#include <windows.h>

namespace tidewick::win {

std::optional<Document> findDocument(std::string_view urlPath) {
  const wchar_t* name = nullptr;
  std::string type;
  if (urlPath == "/index.html") {
    name = L"INDEX_HTML";
    type = "text/html; charset=utf-8";
  } else if (urlPath == "/README.md") {
    name = L"README_MD";
    type = "text/markdown; charset=utf-8";
  } else {
    return std::nullopt;
  }
  // A null module means the executable itself.
  HRSRC found = ::FindResourceW(nullptr, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  // The length comes from the resource table, as the data need not end in a null.
  return Document{type, std::string_view(static_cast<const char*>(data), ::SizeofResource(nullptr, found))};
}

}  // namespace tidewick::win
