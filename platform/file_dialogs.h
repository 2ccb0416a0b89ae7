// File and folder choosers: Qt's own widget dialogs (never the desktop's
// native ones, so that the script driver and tests can answer them).
// Paths are absolute or relative to the current directory, UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TWindow;

namespace vx::platform {

// One line of a chooser's type list: "TIFF images" with {"*.tif", "*.tiff"}.
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};

// Each returns the chosen path, or an empty string when the user cancels.
// `start` is the folder (or, for a save, the proposed file) shown first.
// In script mode the next queued `file PATH` line answers instead, and a
// chooser without a queued answer ends the run with status 3.
std::string GetOpenFileName(TWindow* owner, std::string_view title, const std::string& start,
                            const std::vector<FileFilter>& filters);
std::string GetSaveFileName(TWindow* owner, std::string_view title, const std::string& start,
                            const std::vector<FileFilter>& filters);
std::string GetFolderName(TWindow* owner, std::string_view title, const std::string& start);

}  // namespace vx::platform
