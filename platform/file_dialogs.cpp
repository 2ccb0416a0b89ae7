#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/internal.h"

namespace vx::platform {

namespace {

QString Qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QWidget* OwnerWidget(TWindow* owner) {
  if (owner == nullptr || !IsAlive(owner) || owner->Peer() == nullptr || owner->Peer()->frame.isNull()) return nullptr;
  return owner->Peer()->frame->window();
}

QStringList NameFilters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const FileFilter& f : filters) {
    QString patterns;
    for (const std::string& p : f.patterns) patterns += (patterns.isEmpty() ? "" : " ") + Qs(p);
    out << Qs(f.label) + " (" + patterns + ")";
  }
  return out;
}

std::string Run(TWindow* owner, std::string_view kind, std::string_view title, const std::string& start,
                const std::vector<FileFilter>& filters, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode) {
  if (Script() != nullptr) return ScriptFileAnswer(kind, title);
  QFileDialog dlg(OwnerWidget(owner), Qs(title));
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setAcceptMode(accept);
  dlg.setFileMode(mode);
  dlg.setWindowModality(Qt::ApplicationModal);
  if (mode == QFileDialog::Directory) dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!filters.empty()) dlg.setNameFilters(NameFilters(filters));
  if (accept == QFileDialog::AcceptSave) {
    dlg.selectFile(Qs(start));
  } else {
    dlg.setDirectory(Qs(start));
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front().toStdString();
}

}  // namespace

std::string GetOpenFileName(TWindow* owner, std::string_view title, const std::string& start,
                            const std::vector<FileFilter>& filters) {
  return Run(owner, "open", title, start, filters, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

std::string GetSaveFileName(TWindow* owner, std::string_view title, const std::string& start,
                            const std::vector<FileFilter>& filters) {
  return Run(owner, "save", title, start, filters, QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

std::string GetFolderName(TWindow* owner, std::string_view title, const std::string& start) {
  return Run(owner, "folder", title, start, {}, QFileDialog::AcceptOpen, QFileDialog::Directory);
}

}  // namespace vx::platform
