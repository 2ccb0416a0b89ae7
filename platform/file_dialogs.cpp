/*
 * Three entry points share one modal chooser, Run, and differ in accept mode, file mode, filters
 * and the kind word passed to the script. Run lets an active script answer first; otherwise it
 * builds a dialog and blocks in exec(). The first selected path comes back as a std::string.
 */
#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/internal.h"
#include "platform/text.h"

namespace vx::platform {

namespace {

QWidget* OwnerWidget(TWindow* owner) {
  // The order matters: IsAlive must pass before the owner is dereferenced, and its frame may
  // already be gone. With nullptr the chooser simply has no parent.
  if (owner == nullptr || !IsAlive(owner) || owner->Peer() == nullptr ||
      owner->Peer()->frame.isNull())
    return nullptr;
  return owner->Peer()->frame->window();
}

QStringList NameFilters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const FileFilter& f : filters) {
    // Qt wants the patterns space-separated in brackets: "TIFF images" with *.tif and *.tiff
    // becomes "TIFF images (*.tif *.tiff)".
    QString patterns;
    for (const std::string& p : f.patterns)
      patterns += (patterns.isEmpty() ? "" : " ") + ToQString(p);
    out << ToQString(f.label) + " (" + patterns + ")";
  }
  return out;
}

std::string Run(TWindow* owner, std::string_view kind, std::string_view title,
                const std::string& start, const std::vector<FileFilter>& filters,
                QFileDialog::AcceptMode accept, QFileDialog::FileMode mode) {
  if (Script() != nullptr) return ScriptFileAnswer(kind, title);
  QFileDialog dlg(OwnerWidget(owner), ToQString(title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(accept);
  dlg.setFileMode(mode);
  dlg.setWindowModality(Qt::ApplicationModal);
  if (mode == QFileDialog::Directory) dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!filters.empty()) dlg.setNameFilters(NameFilters(filters));
  if (accept == QFileDialog::AcceptSave) {
    // For a save, selectFile also fills in the proposed name, while the other choosers take
    // `start` purely as a folder.
    dlg.selectFile(PathToQString(start));
  } else {
    dlg.setDirectory(PathToQString(start));
  }
  // Cancelling and an empty selection give the same empty string, so callers need one test.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return PathFromQString(dlg.selectedFiles().front());
}

}  // namespace

std::string GetOpenFileName(TWindow* owner, std::string_view title, const std::string& start,
                            const std::vector<FileFilter>& filters) {
  return Run(owner, "open", title, start, filters, QFileDialog::AcceptOpen,
             QFileDialog::ExistingFile);
}

std::string GetSaveFileName(TWindow* owner, std::string_view title, const std::string& start,
                            const std::vector<FileFilter>& filters) {
  return Run(owner, "save", title, start, filters, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

std::string GetFolderName(TWindow* owner, std::string_view title, const std::string& start) {
  return Run(owner, "folder", title, start, {}, QFileDialog::AcceptOpen, QFileDialog::Directory);
}

}  // namespace vx::platform
