/*
 * Holds one process-wide drive root, places the current directory relative to it, and hands files
 * to the desktop editor. A relative root resolves against the directory current at that moment, so
 * SetDriveRoot belongs before ChangeDir. Read-only opening makes its copy, then uses the ordinary
 * open.
 */
#include "platform/drive.h"

#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <system_error>

#include "platform/internal.h"
#include "platform/script.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace vx::platform {
namespace {

// Until SetDriveRoot runs, this is the directory current at the first call.
fs::path& Root() {
  static fs::path root = fs::current_path();
  return root;
}

}  // namespace

const fs::path& DriveRoot() { return Root(); }

void SetDriveRoot(const fs::path& root) {
  std::error_code ec;
  // Resolves symbolic links, as CurrentDirOnDrive does, because that function compares the two
  // paths purely as text.
  fs::path abs = fs::weakly_canonical(fs::absolute(root, ec), ec);
  Root() = abs.empty() ? root : abs;
}

fs::path CaseRoot() { return DriveRoot() / "vorantix"; }

std::string CurrentDirOnDrive() {
  std::error_code ec;
  fs::path cwd = fs::weakly_canonical(fs::current_path(ec), ec);
  fs::path rel = cwd.lexically_relative(DriveRoot());
  std::string s = rel.generic_string();
  // With root /home/u, /home/u/vorantix gives "vorantix", then "/vorantix"; /home gives ".." and
  // stays absolute.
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
    // Append mode truncates nothing if the file appears after the check.
    std::ofstream create(file, std::ios::app);  // empty notes file; a failure shows in the editor
  }
  if (IsScriptMode()) {
    ScriptLog("EXEC xdg-open " + file.string());
    return;
  }
  QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{PathToQString(file.string())});
}

bool OpenCopyInTextEditor(const fs::path& file) {
  // The folder outlives the program: the editor may still be reading it.
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vorantix-notes-XXXXXX"));
  if (!dir.isValid()) return false;
  dir.setAutoRemove(false);
  const fs::path copy = fs::path(dir.path().toStdString()) / file.filename();
  std::error_code ec;
  if (!fs::copy_file(file, copy, ec) || ec) return false;
  // Replaces the mode that copy_file carried over from the original.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace, ec);
  if (ec) return false;
  OpenInTextEditor(copy);
  return true;
}

}  // namespace vx::platform
