// The one conversion between the program's texts (std::string) and Qt's.
// Texts come from files in UTF-8 or, from the clinic's earlier Windows
// program, in Windows-1252 (casefiles/text_encoding.h decides which); what
// Qt hands back is UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace vx::platform {

// `text` for the screen, the printer and the dialogs.
QString ToQString(std::string_view text);

// A text typed or shown in Qt, in UTF-8.
std::string FromQString(const QString& text);

// File names are bytes in the file system's own encoding, not text.
QString PathToQString(const std::string& path);
std::string PathFromQString(const QString& path);

}  // namespace vx::platform
