/*
 * Answers a URL path with an embedded file's content type and expanded bytes. The lookup walks the
 * embedded table in order and expands only the matching entry, anew on each call, as nothing is
 * cached. The full check runs the same expansion over the table into one reused buffer and stops
 * at the first entry that fails.
 */
#include "resources/resources.h"

#include <brotli/decode.h>

#include "resources/embedded.h"

namespace tidewick::resources {
namespace {

std::string contentTypeFor(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "md") return "text/markdown; charset=utf-8";
  if (ext == "png") return "image/png";
  return "application/octet-stream";
}

// The stream must fill `out` to exactly file.size: a longer one does not fit the buffer, and a
// shorter one leaves outSize below it. After false, `out` may hold partial data.
bool expand(const EmbeddedFile& file, std::string& out) {
  out.resize(file.size);
  size_t outSize = file.size;
  auto result = BrotliDecoderDecompress(file.packedSize, file.packed, &outSize,
                                        reinterpret_cast<uint8_t*>(out.data()));
  return result == BROTLI_DECODER_RESULT_SUCCESS && outSize == file.size;
}

}  // namespace

std::optional<Document> find(std::string_view urlPath) {
  for (const auto& file : embeddedFiles()) {
    if (urlPath != file.path) continue;
    Document doc{contentTypeFor(urlPath), {}};
    // A damaged file gives the same nullopt as an unknown path; only verifyAll tells the two
    // apart.
    if (!expand(file, doc.bytes)) return std::nullopt;
    return doc;
  }
  return std::nullopt;
}

bool verifyAll(std::string& reason) {
  std::string scratch;
  for (const auto& file : embeddedFiles()) {
    if (!expand(file, scratch)) {
      reason = std::string("the embedded document ") + file.path + " is damaged";
      return false;
    }
  }
  return true;
}

}  // namespace tidewick::resources
