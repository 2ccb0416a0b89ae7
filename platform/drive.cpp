/*
 * Keeps one process-wide drive root, set at first use to the directory current at that moment
 * unless SetDriveRoot replaces it, and reports the current directory relative to it.
 */
#include "platform/drive.h"

#include <QProcess>
#include <QStringList>

#include <fstream>
#include <system_error>

#include "platform/internal.h"
#include "platform/script.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace vx::platform {
namespace {

fs::path& Root() {
  static fs::path root = fs::current_path();
  return root;
}

}  // namespace

const fs::path& DriveRoot() { return Root(); }

void SetDriveRoot(const fs::path& root) {
  std::error_code ec;
  fs::path abs = fs::weakly_canonical(fs::absolute(root, ec), ec);
  // An empty result means the path could not be resolved; the root is then kept as given.
  Root() = abs.empty() ? root : abs;
}

fs::path CaseRoot() { return DriveRoot() / "vorantix"; }

std::string CurrentDirOnDrive() {
  std::error_code ec;
  fs::path cwd = fs::weakly_canonical(fs::current_path(ec), ec);
  // This compares text only, so symlinks must be resolved on both sides first; with root /home/u,
  // /home/u/vorantix/1042 gives vorantix/1042.
  fs::path rel = cwd.lexically_relative(DriveRoot());
  std::string s = rel.generic_string();
  if (rel.empty() || s.rfind("..", 0) == 0) return cwd.generic_string();
  if (s == ".") return "/";
  return "/" + s;
}

bool ChangeDir(const fs::path& dir) {
  std::error_code ec;
  fs::current_path(dir, ec);
  return !ec;
}

void OpenInTextEditor(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    std::ofstream create(file, std::ios::app);  // empty notes file; a failure shows in the editor
  }
  // By now a missing file has been created, in script mode too.
  if (IsScriptMode()) {
    ScriptLog("EXEC xdg-open " + file.string());
    return;
  }
  QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{PathToQString(file.string())});
}

}  // namespace vx::platform
