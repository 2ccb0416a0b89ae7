#include "platform/user_settings.h"

#include <QSettings>
#include <QString>
#include <memory>

#include "platform/drive.h"
#include "platform/script.h"

namespace vx::platform {

namespace {

constexpr const char* kSourceKey = "import/sourceFolder";

std::unique_ptr<QSettings> Open() {
  if (IsScriptMode())
    return std::make_unique<QSettings>(
        QString::fromStdString((DriveRoot() / "vorantix-settings.ini").string()),
        QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Vorantix"),
                                     QStringLiteral("Vorantix"));
}

}  // namespace

std::string ImportSourceFolder() { return Open()->value(kSourceKey).toString().toStdString(); }

void SetImportSourceFolder(const std::string& folder) {
  auto s = Open();
  s->setValue(kSourceKey, QString::fromStdString(folder));
  s->sync();
}

}  // namespace vx::platform
