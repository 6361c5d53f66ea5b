#pragma once

#include <span>
#include <string_view>

namespace routers::ui {

// One file of the work-log viewer, carried inside the program.
struct EmbeddedFile {
  std::string_view name;   // path below assets/ui, such as "viewer.js"
  std::string_view bytes;  // the file's content, static for the process's life
};

// The viewer's files in name order; the definition is generated at build time
// from assets/ui (cmake/embed_files.cmake).
std::span<const EmbeddedFile> ViewerFiles();

}  // namespace routers::ui
