#include "frontend/events/editor_child.h"

namespace quorven::frontend {

std::string SysopEditor(const std::optional<std::string>& visual,
                        const std::optional<std::string>& editor) {
  if (visual && !visual->empty()) return *visual;
  if (editor && !editor->empty()) return *editor;
  return "vi";
}

host::ChildRequest EditorRequest(const std::string& editor, const std::filesystem::path& file,
                                 const std::filesystem::path& home) {
  host::ChildRequest request;
  // "$@" is the file alone: sh -c COMMAND NAME FILE gives the command $0 = NAME, $1 = FILE.
  request.argv = {"/bin/sh", "-c", editor + " \"$@\"", editor, file.string()};
  request.workingDirectory = home.string();
  return request;
}

}  // namespace quorven::frontend
