// The page the server shows: the files under serve/page, embedded in the
// binary at build time (serve/embed.cmake), so that no path of the file
// system is ever read or reachable.
#pragma once

#include <span>
#include <string_view>

namespace firserve {

struct PageFile {
  std::string_view path;   // "/index.html", "/vendor/uplot/uPlot.iife.min.js", ...
  std::string_view bytes;  // the file's contents
};

// Every embedded file, sorted by path.
std::span<const PageFile> page_files();

// The file served at a request path ("/" is the page itself); nullptr when
// there is none.  The path is only ever compared, never opened.
const PageFile* find_page_file(std::string_view path);

// The Content-Type for a file, by its extension.
std::string_view content_type(std::string_view path);

}  // namespace firserve
