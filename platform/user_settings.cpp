/*
 * Reads and writes two remembered texts through a QSettings opened afresh on each call, so nothing
 * is cached here. Open picks the store: an ini file in script mode, the user's own scope
 * otherwise. A key never written reads back as an empty string.
 */
#include "platform/user_settings.h"

#include <QSettings>
#include <QString>
#include <memory>

#include "platform/drive.h"
#include "platform/script.h"
#include "platform/text.h"

namespace vx::platform {

namespace {

constexpr const char* kSourceKey = "import/sourceFolder";
constexpr const char* kAnalysisPointsKey = "analysis/pointsChoice";

std::unique_ptr<QSettings> Open() {
  if (IsScriptMode())
    return std::make_unique<QSettings>(
        PathToQString((DriveRoot() / "vorantix-settings.ini").string()), QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Vorantix"),
                                     QStringLiteral("Vorantix"));
}

}  // namespace

std::string ImportSourceFolder() { return PathFromQString(Open()->value(kSourceKey).toString()); }

void SetImportSourceFolder(const std::string& folder) {
  auto s = Open();
  s->setValue(kSourceKey, PathToQString(folder));
  // Written out before returning, so the next Open reads the new value.
  s->sync();
}

std::string AnalysisPointsChoice() {
  return FromQString(Open()->value(kAnalysisPointsKey).toString());
}

void SetAnalysisPointsChoice(const std::string& ids) {
  auto s = Open();
  s->setValue(kAnalysisPointsKey, ToQString(ids));
  s->sync();
}

}  // namespace vx::platform
