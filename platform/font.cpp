// The one fixed font, loaded from its file so metrics are the same on every
// machine: no hinting, no antialiasing, a fixed pixel size.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>
#include <cstdio>

#include "platform/internal.h"

namespace vx::platform {
namespace {

constexpr int kWindowPixelSize = 13;  // 8 x 15 cells
constexpr int kDialogPixelSize = 17;  // base units 10 x 20

QString FamilyFromFile() {
  static const QString family = [] {
    const char* candidates[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                                "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
                                "/usr/share/fonts/dejavu/DejaVuSansMono.ttf"};
    for (const char* path : candidates) {
      int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
      if (id >= 0) {
        QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) return families.front();
      }
    }
    std::fprintf(stderr, "vorantix: DejaVuSansMono.ttf not found (install fonts-dejavu-core); "
                         "text metrics will differ\n");
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  }();
  return family;
}

FontInfo Make(int pixel_size) {
  FontInfo f;
  f.font = QFont(FamilyFromFile());
  f.font.setPixelSize(pixel_size);
  f.font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
  f.font.setHintingPreference(QFont::PreferNoHinting);
  f.font.setKerning(false);
  QFontMetrics m(f.font);
  f.ascent = m.ascent();
  f.descent = m.descent();
  f.height = f.ascent + f.descent;
  f.leading = std::max(0, m.leading());
  f.avg = static_cast<int>(std::lround(QFontMetricsF(f.font).horizontalAdvance(QLatin1Char('x'))));
  return f;
}

}  // namespace

const FontInfo& WindowFont() {
  static const FontInfo f = Make(kWindowPixelSize);
  return f;
}

const FontInfo& DialogFont() {
  static const FontInfo f = Make(kDialogPixelSize);
  return f;
}

}  // namespace vx::platform
