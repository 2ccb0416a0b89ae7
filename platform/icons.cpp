/*
 * Turns character-grid pictures into two-size QIcons held in one process-wide map, whose
 * lower-cased keys make registration and lookup ignore case.
 */
#include "platform/icons.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstring>
#include <map>
#include <string>

#include "platform/internal.h"

namespace vx::platform {
namespace {

std::map<std::string, QIcon>& Icons() {
  static std::map<std::string, QIcon> icons;
  return icons;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void RegisterIcon(const IconTemplate& icon) {
  QImage img(icon.width, icon.height, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  for (int y = 0; y < icon.height; ++y) {
    const char* row = icon.rows[y];
    // A row shorter than the width ends early, and its remaining pixels stay transparent.
    for (int x = 0; x < icon.width && row[x] != '\0'; ++x) {
      if (row[x] == '.') continue;
      const char* k = std::strchr(icon.keys, row[x]);
      if (k == nullptr) continue;
      // A key's position in `keys` selects its colour: the third key takes rgb[2], and 0xFF8000
      // there gives red 255, green 128, blue 0.
      std::uint32_t rgb = icon.rgb[k - icon.keys];
      img.setPixel(x, y, qRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
  }
  QIcon qi;
  qi.addPixmap(QPixmap::fromImage(img));
  qi.addPixmap(QPixmap::fromImage(img.scaled(icon.width * 2, icon.height * 2)));
  // Registering a name again replaces its icon.
  Icons()[Lower(icon.name)] = qi;
}

QIcon IconByName(const std::string& name) {
  auto it = Icons().find(Lower(name));
  return it == Icons().end() ? QIcon() : it->second;
}

}  // namespace vx::platform
