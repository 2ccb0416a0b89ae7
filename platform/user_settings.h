// Settings kept per user between runs, in Qt's settings location for the
// user (a script run keeps them in the drive root's "vorantix-settings.ini"
// instead, so that tests never touch the user's own).
#pragma once

#include <string>

namespace vx::platform {

// The folder the import file choosers open in; "" when none was chosen.
std::string ImportSourceFolder();
void SetImportSourceFolder(const std::string& folder);

// The identifiers of the analyses last chosen for Enter Analysis Points,
// space separated; "" when none was chosen.
std::string AnalysisPointsChoice();
void SetAnalysisPointsChoice(const std::string& ids);

}  // namespace vx::platform
