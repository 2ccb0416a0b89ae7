/*
 * Turns a page-drawing callback into printed paper or a PDF, and copies window client areas into
 * RGB pictures. PrintDocument and WritePdfDocument configure a QPrinter and pass it to Draw, which
 * opens a painter on it, wraps both in a QtPrintPage and runs the callback. The callback works in
 * points and the page object scales to device pixels, so the printer must be fully set up before
 * Draw starts. The grab functions run an idle pass first, so that queued messages and pending
 * paints show in the picture, and share FromImage for the final byte layout.
 */
#include "platform/print.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

#include "platform/internal.h"
#include "platform/text.h"

namespace vx::platform {

namespace {

QColor Qc(TColor c) { return QColor(c.r, c.g, c.b); }

QWidget* OwnerWidget(TWindow* owner) {
  // IsAlive has to come before Peer(), because the owner may already be deleted. A null result
  // opens the dialog without a parent.
  if (owner == nullptr || !IsAlive(owner) || owner->Peer() == nullptr ||
      owner->Peer()->frame.isNull())
    return nullptr;
  return owner->Peer()->frame->window();
}

// Converts page points to the printer's device pixels at the painter.
class QtPrintPage final : public PrintPage {
 public:
  // scale_ is device pixels per point: at 1200 dpi it is 1200 / 72 = 16.67, so 10 points become
  // about 167 pixels. Resolution and page size are read once here, so later changes to the
  // printer's layout would not reach this page.
  QtPrintPage(QPainter& painter, QPrinter& printer)
      : painter_(painter), printer_(printer), scale_(printer.resolution() / 72.0) {
    // The paint rectangle excludes the margins: A4 is about 595 x 842 points, and 12 mm (34
    // points) off each side leaves about 527 x 774.
    const QRectF r = printer.pageLayout().paintRect(QPageLayout::Point);
    width_ = r.width();
    height_ = r.height();
  }
  double Width() const override { return width_; }
  double Height() const override { return height_; }

  void Text(double x, double y, std::string_view text, const PageFont& font,
            TColor colour) override {
    const QFont f = Font(font);
    painter_.setFont(f);
    painter_.setPen(Qc(colour));
    // Measured against the printer, the ascent is already in device pixels and must not be scaled
    // again. Adding it turns the top of the line box into the baseline that drawText expects.
    const QFontMetricsF m(f, &printer_);
    painter_.drawText(QPointF(x * scale_, y * scale_ + m.ascent()), ToQString(text));
  }
  double TextWidth(std::string_view text, const PageFont& font) const override {
    return QFontMetricsF(Font(font), &printer_).horizontalAdvance(ToQString(text)) / scale_;
  }
  double LineHeight(const PageFont& font) const override {
    const QFontMetricsF m(Font(font), &printer_);
    // A font may report negative leading; clamping it keeps lines at least ascent plus descent
    // apart.
    return (m.ascent() + m.descent() + std::max(0.0, m.leading())) / scale_;
  }
  void Line(double x1, double y1, double x2, double y2, double width, TColor colour) override {
    painter_.setPen(QPen(Qc(colour), width * scale_, Qt::SolidLine, Qt::FlatCap));
    painter_.drawLine(QPointF(x1 * scale_, y1 * scale_), QPointF(x2 * scale_, y2 * scale_));
  }
  void FillRect(double x, double y, double w, double h, TColor colour) override {
    painter_.fillRect(Rect(x, y, w, h), Qc(colour));
  }
  void FrameRect(double x, double y, double w, double h, double width, TColor colour) override {
    // The pen is centred on the rectangle's edge, so a 1 point frame reaches half a point outside
    // it. The mitre join keeps the corners sharp.
    painter_.setPen(QPen(Qc(colour), width * scale_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(Rect(x, y, w, h));
  }
  void Picture(double x, double y, double w, double h, const RgbPicture& picture) override {
    if (picture.empty()) return;
    // The QImage borrows the picture's bytes without copying, so they must stay put until
    // drawImage returns. The explicit row length is needed because Qt otherwise expects rows
    // padded to 4 bytes: 5 pixels are 15 bytes here, not 16.
    const QImage img(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                     QImage::Format_RGB888);
    painter_.drawImage(Rect(x, y, w, h), img);
  }
  void NewPage() override { printer_.newPage(); }

 private:
  QFont Font(const PageFont& font) const {
    QFont f(font.mono ? WindowFont().font.family() : DialogFont().font.family());
    // Stays in points, since Qt applies the printer's resolution itself; multiplying by scale_
    // would enlarge the text twice.
    f.setPointSizeF(font.size);
    f.setBold(font.bold);
    // Any letter spacing turns ligatures off, so "fi" stays two letters that
    // a PDF reader finds and copies as typed.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
    return f;
  }
  QRectF Rect(double x, double y, double w, double h) const {
    return QRectF(x * scale_, y * scale_, w * scale_, h * scale_);
  }

  QPainter& painter_;
  QPrinter& printer_;
  double scale_;
  double width_ = 0;
  double height_ = 0;
};

PrintOutcome Draw(QPrinter& printer, const std::function<void(PrintPage&)>& draw) {
  PrintOutcome out;
  // From here on an empty pdf_path means a real printer, which selects the wording of the failure
  // messages.
  if (printer.outputFormat() == QPrinter::PdfFormat)
    out.pdf_path = PathFromQString(printer.outputFileName());
  QPainter painter;
  if (!painter.begin(&printer)) {
    out.result = PrintResult::kFailed;
    out.message = out.pdf_path.empty()
                      ? "the printer " + FromQString(printer.printerName()) + " cannot be used"
                      : out.pdf_path + " cannot be written";
    return out;
  }
  // A radiograph goes into the document as its pixels are, not as JPEG.
  painter.setRenderHint(QPainter::LosslessImageRendering);
  QtPrintPage page(painter, printer);
  draw(page);
  if (!painter.end()) {
    out.result = PrintResult::kFailed;
    out.message = out.pdf_path.empty() ? "the printer did not take the page"
                                       : out.pdf_path + " cannot be written";
    return out;
  }
  // A PDF that cannot be created only shows when it is not there afterwards.
  if (!out.pdf_path.empty() && !QFileInfo::exists(printer.outputFileName())) {
    out.result = PrintResult::kFailed;
    out.message = out.pdf_path + " cannot be written";
    return out;
  }
  out.result = PrintResult::kPrinted;
  return out;
}

}  // namespace

PrintOutcome PrintDocument(TWindow* owner, std::string_view title, const std::string& proposed_pdf,
                           const std::function<void(PrintPage&)>& draw) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(ToQString(title));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  if (Script() != nullptr) {
    const std::string path = ScriptFileAnswer("print", title);
    // ScriptFileAnswer ends the run when nothing is queued, so an empty path here means a
    // deliberate cancel, which is what a default PrintOutcome reports.
    if (path.empty()) return PrintOutcome{};
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(PathToQString(path));
    return Draw(printer, draw);
  }
  // Without a printer the dialog opens on "Print to File (PDF)" with the
  // proposed path; with printers, on the default one.
  if (QPrinterInfo::availablePrinters().isEmpty())
    printer.setOutputFileName(PathToQString(proposed_pdf));
  QPrintDialog dialog(&printer, OwnerWidget(owner));
  dialog.setWindowTitle(ToQString(title));
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
  if (dialog.exec() != QDialog::Accepted) return PrintOutcome{};
  // Set again because the dialog works on this same printer object and may have changed the
  // orientation.
  printer.setPageOrientation(QPageLayout::Portrait);
  return Draw(printer, draw);
}

PrintOutcome WritePdfDocument(std::string_view title, const std::string& path,
                              const std::function<void(PrintPage&)>& draw) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(ToQString(title));
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
  printer.setOutputFileName(PathToQString(path));
  return Draw(printer, draw);
}

namespace {

RgbPicture FromImage(const QImage& source) {
  RgbPicture out;
  if (source.isNull()) return out;
  const QImage img = source.convertToFormat(QImage::Format_RGB888);
  out.width = img.width();
  out.height = img.height();
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    // Rows are copied one by one because QImage pads scan lines to 4 bytes: a 5 pixel row occupies
    // 16 bytes, of which 15 are taken.
    const uchar* row = img.constScanLine(y);
    std::copy(row, row + out.width * 3,
              out.rgb.begin() + static_cast<std::ptrdiff_t>(y) * out.width * 3);
  }
  return out;
}

// The tests run from the outside in, each making the next access valid.
bool OnScreen(const TWindow* w) {
  return w != nullptr && IsAlive(w) && w->Peer() != nullptr && w->Peer()->client != nullptr &&
         !w->Peer()->frame.isNull() && w->Peer()->frame->isVisible();
}

}  // namespace

RgbPicture GrabWindow(TWindow* window) {
  if (!OnScreen(window)) return {};
  RunIdle();
  return FromImage(window->Peer()->client->grab().toImage());
}

RgbPicture GrabWindowWithOwned(TWindow* window) {
  if (!OnScreen(window)) return {};
  RunIdle();
  ClientWidget* base = window->Peer()->client;
  QImage img = base->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QPainter p(&img);
  const QPoint origin = base->mapToGlobal(QPoint(0, 0));
  // Creation order is stacking order for the program's popups. Dialogs are
  // left out: the one that asked for the picture is in front of everything.
  for (TWindow* w : AllWindows()) {
    if (w == window || !OnScreen(w) || dynamic_cast<TDialog*>(w) != nullptr) continue;
    if (!w->Peer()->frame->isWindow()) continue;  // children are in the grab already
    ClientWidget* c = w->Peer()->client;
    // Global positions give the offset: with the base client at (100, 80) and a popup's at (150,
    // 120), the popup is drawn at (50, 40). Parts beyond the base picture are clipped.
    p.drawImage(c->mapToGlobal(QPoint(0, 0)) - origin, c->grab().toImage());
  }
  p.end();
  return FromImage(img);
}

}  // namespace vx::platform
