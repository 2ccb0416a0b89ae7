// Printing: the system print dialog (a printer, or a PDF file) and a drawing
// surface for one page, plus pictures of what windows show.
//
// Page coordinates are points (1/72 inch) from the top-left corner of the
// page's printable area, x to the right, y down. Text is drawn as text (it
// stays selectable in a PDF), never as a picture of text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

class TWindow;

namespace vx::platform {

// An RGB picture: width * height pixels of three bytes (red, green, blue),
// top row first, no padding.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  bool empty() const { return width <= 0 || height <= 0; }
};

struct PageFont {
  double size = 10;  // points
  bool bold = false;
  bool mono = false;  // the program's monospaced face, else its proportional one
};

// One page being drawn. Owned by PrintDocument; valid only inside its
// drawing callback.
class PrintPage {
 public:
  virtual ~PrintPage() = default;
  virtual double Width() const = 0;  // printable area, points
  virtual double Height() const = 0;
  // `text` (UTF-8, one line) with the top of its line box at y.
  virtual void Text(double x, double y, std::string_view text, const PageFont& font,
                    TColor colour = RGB(0, 0, 0)) = 0;
  virtual double TextWidth(std::string_view text, const PageFont& font) const = 0;
  // Height of one line of the font (ascent + descent + leading).
  virtual double LineHeight(const PageFont& font) const = 0;
  virtual void Line(double x1, double y1, double x2, double y2, double width, TColor colour) = 0;
  virtual void FillRect(double x, double y, double w, double h, TColor colour) = 0;
  virtual void FrameRect(double x, double y, double w, double h, double width, TColor colour) = 0;
  // The picture scaled into the rectangle; its pixels go into the document
  // whole, at their own resolution.
  virtual void Picture(double x, double y, double w, double h, const RgbPicture& picture) = 0;
  // Ends this page; what is drawn next goes on a new one of the same size.
  virtual void NewPage() = 0;
};

enum class PrintResult { kPrinted, kCancelled, kFailed };

struct PrintOutcome {
  PrintResult result = PrintResult::kCancelled;
  std::string pdf_path;  // the PDF written, empty when a printer took it
  std::string message;   // why it failed
};

// Asks where to print through the system print dialog (application-modal,
// titled `title`): one of the printers, or "Print to File (PDF)", which is
// preselected with `proposed_pdf` when there is no printer. Page size from
// the printer, portrait, the pages drawn by `draw` (PrintPage::NewPage). In script mode the next
// queued `file PATH` answers instead (an A4 PDF at PATH; `file` alone
// cancels). The callback is not called when the user cancels.
PrintOutcome PrintDocument(TWindow* owner, std::string_view title, const std::string& proposed_pdf,
                           const std::function<void(PrintPage&)>& draw);

// Writes one A4 portrait page drawn by `draw` to the PDF file `path`, asking
// nothing (for a document made to be sent rather than printed).
PrintOutcome WritePdfDocument(std::string_view title, const std::string& path,
                              const std::function<void(PrintPage&)>& draw);

// What the screen shows of `window`'s client area, with the client areas
// of its child windows and of the visible top-level windows it owns drawn at
// their places over it (as they overlap on the screen). Empty when the window
// does not exist on screen.
RgbPicture GrabWindowWithOwned(TWindow* window);
// What the screen shows of `window`'s client area alone.
RgbPicture GrabWindow(TWindow* window);

}  // namespace vx::platform
