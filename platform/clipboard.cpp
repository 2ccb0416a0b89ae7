/*
 * Passes text to and from the clipboard, and stamps text into 8-bit indexed pictures. In script
 * mode setting and reading share one string inside the process, so the desktop's clipboard is
 * neither read nor changed. Text for a picture is first drawn on a grey scratch image and then
 * copied pixel by pixel as one of two indices.
 */
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/internal.h"
#include "platform/script.h"
#include "platform/text.h"

namespace vx::platform {
namespace {

std::string& ScriptClipboard() {
  static std::string text;
  return text;
}

}  // namespace

void SetClipboardText(const std::string& text) {
  if (IsScriptMode()) {
    ScriptClipboard() = text;
    std::string line = "CLIPBOARD";
    std::size_t from = 0;
    // "a\n\nb" is logged as CLIPBOARD|a||b. A line feed at the very end adds no empty field, as
    // the loop stops once `from` reaches the size.
    while (from < text.size()) {
      const std::size_t end = text.find('\n', from);
      line += "|" + text.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (end == std::string::npos) break;
      from = end + 1;
    }
    LogLine(line);
    return;
  }
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(QString::fromUtf8(text));
}

std::string ClipboardText() {
  if (IsScriptMode()) return ScriptClipboard();
  QClipboard* c = QGuiApplication::clipboard();
  return c != nullptr ? FromQString(c->text()) : std::string();
}

void DrawTextIntoIndexed(std::uint8_t* buffer, int width, int height, int x, int y,
                         std::string_view text, std::uint8_t value, std::uint8_t background) {
  if (buffer == nullptr || width <= 0 || height <= 0 || text.empty()) return;
  const FontInfo& font = WindowFont();
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The two extra columns leave one of background on either side, since the text is drawn from
  // column 1.
  const int cell_w = font.avg * static_cast<int>(q.size()) + 2;
  const int cell_h = font.height;
  QImage cell(cell_w, cell_h, QImage::Format_Grayscale8);
  // A new QImage has undefined pixels, and those no glyph touches are read below.
  cell.fill(0);
  {
    QPainter p(&cell);
    p.setFont(font.font);
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(1, 0, cell_w - 1, cell_h), Qt::AlignLeft | Qt::AlignTop, q);
  }
  for (int r = 0; r < cell_h; ++r) {
    const int py = y + r;
    if (py < 0 || py >= height) continue;
    const uchar* row = cell.constScanLine(r);
    // With a height of 480, picture row 0 goes to buffer row 479.
    std::uint8_t* out = buffer + static_cast<std::size_t>(height - 1 - py) * width;
    for (int c = 0; c < cell_w; ++c) {
      const int px = x + c;
      if (px < 0 || px >= width) continue;
      // Indices cannot be blended, so smoothed glyph edges are cut at half coverage.
      out[px] = row[c] >= 128 ? value : background;
    }
  }
}

}  // namespace vx::platform
