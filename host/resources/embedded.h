// The files carried inside the executable, as the build step stored them (Brotli).
#pragma once

#include <cstddef>
#include <vector>

namespace tidewick::resources {

struct EmbeddedFile {
  const char* path;              // URL path, e.g. "/index.html"
  const unsigned char* packed;   // Brotli stream
  std::size_t packedSize;
  std::size_t size;              // expanded size
};

const std::vector<EmbeddedFile>& embeddedFiles();

}  // namespace tidewick::resources
