// The fonts, loaded from their files so metrics are the same on every
// machine: no hinting, no antialiasing, fixed pixel sizes. Window DCs draw in
// one monospaced face (the report's columns depend on it); dialogs use the
// proportional face of the same family so that labels fit the widths their
// templates give them.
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
// Dialog templates were laid out for base units of 10 x 20 (the About
// picture only fits at that scale); the face is drawn a size smaller so that
// labels and value boxes have the margins they were measured with.
constexpr int kDialogPixelSize = 16;
constexpr int kDialogBaseX = 10;
constexpr int kDialogBaseY = 20;

QString FamilyFromFile(const char* file, QFontDatabase::SystemFont fallback) {
  const char* folders[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/TTF/",
                           "/usr/share/fonts/dejavu/"};
  for (const char* folder : folders) {
    int id =
        QFontDatabase::addApplicationFont(QString::fromLatin1(folder) + QString::fromLatin1(file));
    if (id >= 0) {
      QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) return families.front();
    }
  }
  std::fprintf(stderr,
               "vorantix: %s not found (install fonts-dejavu-core); text metrics will differ\n",
               file);
  return QFontDatabase::systemFont(fallback).family();
}

const QString& MonoFamily() {
  static const QString family = FamilyFromFile("DejaVuSansMono.ttf", QFontDatabase::FixedFont);
  return family;
}

const QString& ProportionalFamily() {
  static const QString family = FamilyFromFile("DejaVuSans.ttf", QFontDatabase::GeneralFont);
  return family;
}

FontInfo Make(const QString& family, int pixel_size) {
  FontInfo f;
  f.font = QFont(family);
  f.font.setPixelSize(pixel_size);
  f.font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
  f.font.setHintingPreference(QFont::PreferNoHinting);
  f.font.setKerning(false);
  QFontMetrics m(f.font);
  f.ascent = m.ascent();
  f.descent = m.descent();
  f.height = f.ascent + f.descent;
  f.leading = std::max(0, m.leading());
  // The average width of the 52 letters, as dialog base units are defined;
  // for the monospaced face it is simply the cell width.
  static const QString kLetters =
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  f.avg = static_cast<int>(std::lround(QFontMetricsF(f.font).horizontalAdvance(kLetters) / 52.0));
  f.base_x = f.avg;
  f.base_y = f.height;
  return f;
}

}  // namespace

const FontInfo& WindowFont() {
  static const FontInfo f = Make(MonoFamily(), kWindowPixelSize);
  return f;
}

const FontInfo& DialogFont() {
  static const FontInfo f = [] {
    FontInfo info = Make(ProportionalFamily(), kDialogPixelSize);
    info.base_x = kDialogBaseX;
    info.base_y = kDialogBaseY;
    return info;
  }();
  return f;
}

}  // namespace vx::platform
