/*
 * Converts text and file names between std::string and QString, with separate routes for the two
 * because file names follow the file system's encoding.
 */
#include "platform/text.h"

#include <QFile>

#include "casefiles/text_encoding.h"

namespace vx::platform {

QString ToQString(std::string_view text) {
  // Valid UTF-8 goes straight through; other bytes are read as Windows-1252.
  if (vx::IsUtf8(text)) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const std::string utf8 = vx::Windows1252ToUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

QString PathToQString(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathFromQString(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace vx::platform
