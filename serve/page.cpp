// Looking up an embedded page file.
#include "serve/page.h"

#include <array>
#include <utility>

namespace firserve {

// Resolves request paths against the embedded file table by exact, case-sensitive comparison, and
// derives content types from a path's suffix. The returned pointer refers to the table entry
// itself.
const PageFile* find_page_file(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const PageFile& file : page_files())
    if (file.path == path) return &file;
  return nullptr;
}

std::string_view content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> types = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
  }};
  // No listed extension is a suffix of another, so the order is free: "a.json" does not end with
  // ".js".
  for (const auto& [extension, type] : types)
    if (path.ends_with(extension)) return type;
  return "text/plain; charset=utf-8";
}

}  // namespace firserve
