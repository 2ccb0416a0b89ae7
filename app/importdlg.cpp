/*
 * Shows a radiograph preview on which the user settles spacing, field position, flip, rotation and
 * film scale before an import. The dialog edits its own copy, st_, and hands it back through out_
 * only when OK is accepted. Text typed in the spacing box stays provisional: SpacingTyped keeps it
 * in the typed_ members, Drawn merges it into what is drawn, and TakeTypedSpacing moves it into
 * st_. BuildPreview sets the offset and scale by which painting and clicks convert between client
 * and turned-source pixels, so it has to run again after each flip or rotation.
 */
#include "importdlg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "acquire/field_resample.h"
#include "casefiles/calibration_file.h"

namespace {

constexpr int kThumbSide = 640;  // the preview never needs more

// Six significant digits, so 0.13888888 becomes "0.138889". The text can therefore differ from the
// value it came from and should not be read back in its place.
std::string Mm(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// An x of zero or less means no spacing and gives an empty text. Otherwise 0.1 and 0.1 give "0.1",
// while 0.1 and 0.2 give "0.1 x 0.2", a form ParseSpacing can read.
std::string SpacingText(double x, double y) {
  if (x <= 0) return "";
  return x == y ? Mm(x) : Mm(x) + " x " + Mm(y);
}

// The number must fill the whole text apart from spaces around it, so "0.1mm" fails. Use v only
// when the result is true, because from_chars has already stored 0.1 in that case. The isfinite
// test is needed because from_chars also accepts "inf" and "nan".
bool ParseNumber(std::string_view s, double& v) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// Blank is kept apart from invalid because it clears the spacing, while invalid text is refused
// and changes nothing.
enum class Typed { kBlank, kSpacing, kInvalid };

// A spacing box's text: blank, one spacing or "X x Y" within the limits, or not.
Typed ParseSpacing(const std::string& text, double& x, double& y) {
  if (text.find_first_not_of(' ') == std::string::npos) return Typed::kBlank;
  // A comma separates two numbers and is not a decimal mark: "0,1" reads as 0 and 1. A second
  // separator, as in "1x2x3", leaves "2x3" for the second number, which ParseNumber rejects.
  const std::size_t sep = text.find_first_of("xX,");
  // A single number serves both axes; the comma expression copies x to y only after x has parsed.
  const bool ok = sep == std::string::npos
                      ? ParseNumber(text, x) && (y = x, true)
                      : ParseNumber(std::string_view(text).substr(0, sep), x) &&
                            ParseNumber(std::string_view(text).substr(sep + 1), y);
  // x and y may already have been written when the result is kInvalid, so callers use them only
  // after kSpacing.
  if (!ok || x < vx::acquire::kMinSpacing || x > vx::acquire::kMaxSpacing ||
      y < vx::acquire::kMinSpacing || y > vx::acquire::kMaxSpacing)
    return Typed::kInvalid;
  return Typed::kSpacing;
}

std::string OneDecimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string FromText(vx::SpacingSource source) {
  using vx::SpacingSource;
  // There is no default label, so a compiler that checks enum switches can point out a source
  // added without a text.
  switch (source) {
    case SpacingSource::kPixelSpacing:
      return "from the file (Pixel Spacing)";
    case SpacingSource::kImagerMagnified:
      return "from the file (imager spacing, magnification corrected)";
    case SpacingSource::kImager:
      return "at the detector, magnification not corrected";
    case SpacingSource::kNominalScanned:
      return "from the file (Nominal Scanned Pixel Spacing)";
    case SpacingSource::kFileResolution:
      return "from the file's stated resolution";
    case SpacingSource::kRuler:
      return "measured with the ruler";
    case SpacingSource::kTyped:
      return "typed";
    case SpacingSource::kNone:
    case SpacingSource::kFilm:
    case SpacingSource::kOther:
      break;
  }
  return "none: type it, measure the ruler, or choose Film scale";
}

}  // namespace

// source and settings are kept as pointers and must outlive the dialog. The source needs a width
// and height above zero, since the thumbnail scale divides by them.
TXRayImportDlg::TXRayImportDlg(TWindow* parent, const char* resource_name,
                               const vx::acquire::Radiograph* source, std::string name,
                               vx::acquire::ImportSettings* settings)
    : TDialog(parent, resource_name),
      source_(source),
      name_(std::move(name)),
      out_(settings),
      st_(*settings),
      state_([this](const vx::platform::StatePut& put) {
        // The lambda reads the members through this at each call. state_ is the last member
        // declared, so it is built after the members read here and destroyed before them.
        put("import.source", name_ + " " + std::to_string(source_->grey.width) + "x" +
                                 std::to_string(source_->grey.height));
        put("import.spacing", SpacingText(st_.spacing.x_mm, st_.spacing.y_mm) + "|" +
                                  std::string(vx::SpacingSourceName(st_.spacing.source)));
        const int tw =
            vx::acquire::TurnedWidth(source_->grey.width, source_->grey.height, st_.rotate);
        const int th =
            vx::acquire::TurnedHeight(source_->grey.width, source_->grey.height, st_.rotate);
        // Placed from st_ and not from Drawn(), so a typed spacing shows up here only once it has
        // been taken.
        auto placed = vx::acquire::PlaceField(tw, th, st_);
        put("import.field", placed.ok() ? Mm(placed->field_x) + "," + Mm(placed->field_y) + "," +
                                              Mm(placed->field_w) + "," + Mm(placed->field_h)
                                        : "");
        put("import.turn", std::string(st_.flip ? "1" : "0") + "," + std::to_string(st_.rotate) +
                               "," + (st_.film ? "1" : "0"));
        put("import.preview", std::to_string(preview_left_) + "," + std::to_string(preview_top_) +
                                  "," + Mm(preview_scale_));
        put("import.ruler", std::to_string(ruler_stage_));
      }) {
  // Imager spacing says it is at the detector even when it states no number.
  const bool said = st_.spacing.x_mm > 0 || st_.spacing.source == vx::SpacingSource::kImager;
  // A source that came without a number is worded as none, so the line asks the user for a
  // spacing.
  spacing_from_ = FromText(said ? st_.spacing.source : vx::SpacingSource::kNone);

  // A thumbnail of the file frame, windowed as the import will be.
  const int w = source_->grey.width, h = source_->grey.height;
  // Only ever shrinks. A 3000 x 2400 source gets 640 / 3000 = 0.2133 and a 640 x 512 thumbnail.
  thumb_scale_ = std::min(1.0, static_cast<double>(kThumbSide) / std::max(w, h));
  const int tw = std::max(1, static_cast<int>(std::lround(w * thumb_scale_)));
  // A very narrow source could round to nothing: 5000 x 2 scales its height to 0.256, which the
  // lower bound turns into 1.
  const int th = std::max(1, static_cast<int>(std::lround(h * thumb_scale_)));
  // Each axis has its own ratio, because rounding to whole pixels can make the two differ
  // slightly.
  const vx::acquire::AxisMap mx{static_cast<double>(tw) / w, 0}, my{static_cast<double>(th) / h, 0};
  const std::vector<std::uint8_t> levels = vx::acquire::MapToLevels(
      vx::acquire::ResampleGrey(source_->grey, mx, my, tw, th), source_->window);
  thumb_.width = tw;
  thumb_.height = th;
  thumb_.pixels.assign(levels.begin(), levels.end());
  // Taken again from the rounded width, so that clicks match the thumbnail really drawn. For 2048
  // x 2500 the scale 0.256 gives 524 pixels, and 524 / 2048 is 0.25586.
  thumb_scale_ = static_cast<double>(tw) / w;
}

TXRayImportDlg::~TXRayImportDlg() = default;

bool TXRayImportDlg::Respond(TMessage& msg) {
  static const TResponseTable<TXRayImportDlg> table = {
      OnMessage(WM_INITDIALOG, &TXRayImportDlg::WMInitDialog),
      OnMessage(WM_LBUTTONDOWN, &TXRayImportDlg::WMLButtonDown),
      OnMessage(WM_PAINT, &TXRayImportDlg::WMPaint),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TXRayImportDlg::WMInitDialog(TMessage&) {
  SetDlgItemText(kImportSourceText, name_ + "\n" + std::to_string(source_->grey.width) + " x " +
                                        std::to_string(source_->grey.height) + " pixels");
  SetDlgItemText(kImportRulerLength, "100");
  CheckDlgButton(kImportFlip, st_.flip);
  CheckDlgButton(kImportFilm, st_.film);
  ShowSpacing();
  Status("Click the preview to centre the field there.");
  BuildPreview();
  ShowLeftOut();
}

vx::acquire::ImportSettings TXRayImportDlg::Drawn() const {
  vx::acquire::ImportSettings st = st_;
  // Only numbers and frame are replaced; the source stays that of st_, as nothing has been taken
  // yet.
  if (typed_valid_) {
    st.spacing.x_mm = typed_x_;
    st.spacing.y_mm = typed_y_;
    st.spacing.frame = vx::PixelFrame::kFile;
  }
  return st;
}

void TXRayImportDlg::ShowLeftOut() {
  const int tw = vx::acquire::TurnedWidth(source_->grey.width, source_->grey.height, st_.rotate);
  const int th = vx::acquire::TurnedHeight(source_->grey.width, source_->grey.height, st_.rotate);
  const vx::acquire::ImportSettings st = Drawn();
  const auto placed = vx::acquire::PlaceField(tw, th, st);
  std::string text;
  if (!placed.ok()) {
    text = "No field yet: it needs the pixel spacing or Film scale.";
  } else if (st.film) {
    text = "Film scale: the whole radiograph is kept.";
  } else {
    const vx::acquire::LeftOut out = vx::acquire::FieldLeavesOut(*placed, tw, th, false);
    text = !out.any() ? "The field holds the whole radiograph."
                      : "Left out (mm): left " + OneDecimal(out.left) + ", right " +
                            OneDecimal(out.right) + ",\ntop " + OneDecimal(out.top) + ", bottom " +
                            OneDecimal(out.bottom);
  }
  SetDlgItemText(kImportLeftOut, text);
}

void TXRayImportDlg::SpacingTyped() {
  const std::string text = GetDlgItemText(kImportSpacing);
  // Cleared first, so unchanged, blank and invalid text all leave the field drawn at the spacing
  // in st_.
  typed_valid_ = false;
  std::string line = spacing_from_;
  // Text equal to what the dialog itself put there is not typing, and keeps the line about where
  // the spacing came from.
  if (text != shown_spacing_) {
    double x = 0, y = 0;
    switch (ParseSpacing(text, x, y)) {
      case Typed::kBlank:
        line = FromText(vx::SpacingSource::kNone);
        break;
      case Typed::kSpacing:
        typed_valid_ = true;
        typed_x_ = x;
        typed_y_ = y;
        line = "typed: taken with Enter or OK";
        break;
      case Typed::kInvalid:
        line = "not a spacing: mm per pixel from 0.001 to 100, for example 0.1";
        break;
    }
  }
  SetDlgItemText(kImportSpacingFrom, line);
  ShowLeftOut();
  // No background erase is asked for, since WMPaint fills the preview area itself.
  InvalidateRect(nullptr, false);
}

// st_.spacing and spacing_from_ must both be up to date before this call, which only displays
// them.
void TXRayImportDlg::ShowSpacing() {
  // Set first: the box's change then reads as the spacing in use.
  shown_spacing_ = SpacingText(st_.spacing.x_mm, st_.spacing.y_mm);
  typed_valid_ = false;
  SetDlgItemText(kImportSpacing, shown_spacing_);
  SetDlgItemText(kImportSpacingFrom, spacing_from_);
}

void TXRayImportDlg::Status(const std::string& text) { SetDlgItemText(kImportStatus, text); }

void TXRayImportDlg::BuildPreview() {
  // thumb_ itself stays in the file frame, so each turn starts from the same pixels and turns do
  // not add up.
  const vx::acquire::GreyImage turned = vx::acquire::TurnSource(thumb_, st_.flip, st_.rotate);
  const TRect area = GetDlgItemRect(kImportPreview);
  // The smaller ratio makes the whole image fit. A 640 x 512 thumbnail in a 320 x 320 area gives d
  // = 0.5 and a 320 x 256 bitmap with 32 black rows above and below.
  const double d = std::min(static_cast<double>(area.Width()) / turned.width,
                            static_cast<double>(area.Height()) / turned.height);
  const int pw = std::max(1, static_cast<int>(turned.width * d));
  const int ph = std::max(1, static_cast<int>(turned.height * d));
  preview_left_ = area.left + (area.Width() - pw) / 2;
  preview_top_ = area.top + (area.Height() - ph) / 2;
  // Combines both reductions: 0.5 * 640 / 3000 is about 0.1067 client pixels per source pixel, so
  // 32 client pixels span 300 source pixels.
  preview_scale_ = d * thumb_scale_;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(pw) * ph);
  for (int y = 0; y < ph; ++y) {
    // Nearest-pixel sampling; the bound keeps the index inside the image should the division round
    // up.
    const int sy = std::min(turned.height - 1, static_cast<int>(y / d));
    for (int x = 0; x < pw; ++x) {
      const int sx = std::min(turned.width - 1, static_cast<int>(x / d));
      // X-ray level v is logical entry v, device index v + 10.
      bits[static_cast<std::size_t>(y) * pw + x] = static_cast<std::uint8_t>(
          turned.pixels[static_cast<std::size_t>(sy) * turned.width + sx] + 10);
    }
  }
  preview_ = std::make_unique<TBitmap>(pw, ph, bits.data());
  InvalidateRect(nullptr, false);
}

void TXRayImportDlg::WMPaint(TMessage&) {
  TPaintDC dc(*this);
  const TRect area = GetDlgItemRect(kImportPreview);
  dc.FillRect(area, TBrush::Solid(RGB(0, 0, 0)));
  if (preview_) {
    TMemoryDC memory(dc);
    memory.SelectBitmap(preview_.get());
    dc.BitBlt(preview_left_, preview_top_, preview_->Width(), preview_->Height(), memory, 0, 0);
    memory.SelectBitmap(nullptr);
  }
  const int tw = vx::acquire::TurnedWidth(source_->grey.width, source_->grey.height, st_.rotate);
  const int th = vx::acquire::TurnedHeight(source_->grey.width, source_->grey.height, st_.rotate);
  const vx::acquire::ImportSettings drawn = Drawn();
  auto placed = vx::acquire::PlaceField(tw, th, drawn);
  // Maps turned-source to client pixels and clamps to the preview area, so a field reaching past
  // it is drawn with its edge along the border.
  auto cx = [&](double x) {
    return std::clamp(static_cast<int>(std::lround(preview_left_ + x * preview_scale_)), area.left,
                      area.right - 1);
  };
  auto cy = [&](double y) {
    return std::clamp(static_cast<int>(std::lround(preview_top_ + y * preview_scale_)), area.top,
                      area.bottom - 1);
  };
  if (placed.ok()) {
    dc.SelectPen(TPen::Solid(2, RGB(255, 0, 0)));
    dc.SelectBrush(TBrush::Null());
    const int left = cx(placed->field_x), top = cy(placed->field_y);
    // GDI leaves out a rectangle's right and bottom edge, hence the + 1 on both.
    dc.Rectangle(left, top, cx(placed->field_x + placed->field_w) + 1,
                 cy(placed->field_y + placed->field_h) + 1);
    // Its size, inside its top-left corner.
    const std::string size = drawn.film
                                 ? std::string("film scale")
                                 : OneDecimal(placed->field_w * placed->spacing.x_mm) + " x " +
                                       OneDecimal(placed->field_h * placed->spacing.y_mm) + " mm";
    dc.SetBkMode(BkMode::kOpaque);
    dc.SetBkColor(RGB(0, 0, 0));
    dc.SetTextColor(RGB(255, 64, 64));
    dc.TextOut(left + 4, top + 4, size);
  }
  // At stage 2 only the first end is known, so one cross is drawn. A finished ruler has two
  // crosses and a line, and stays visible until the first click of a new one.
  if (ruler_stage_ == 2 || ruler_shown_) {
    dc.SelectPen(TPen::Solid(1, RGB(0, 255, 0)));
    for (int k = 0; k < (ruler_shown_ ? 2 : 1); ++k) {
      const int x = cx(ruler_[2 * k]), y = cy(ruler_[2 * k + 1]);
      dc.MoveTo(x - 5, y);
      // LineTo stops before its end point, so + 6 matches the 5 pixels on the other side.
      dc.LineTo(x + 6, y);
      dc.MoveTo(x, y - 5);
      dc.LineTo(x, y + 6);
    }
    if (ruler_shown_) {
      dc.MoveTo(cx(ruler_[0]), cy(ruler_[1]));
      dc.LineTo(cx(ruler_[2]), cy(ruler_[3]));
    }
  }
}

void TXRayImportDlg::WMLButtonDown(TMessage& msg) {
  // The coordinates are signed 16-bit values; without the cast -1 would read as 65535.
  const int x = static_cast<std::int16_t>(msg.LPLo()), y = static_cast<std::int16_t>(msg.LPHi());
  const TRect area = GetDlgItemRect(kImportPreview);
  if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return;
  // The inverse of cx and cy in WMPaint, without rounding. A click on the black margin gives a
  // point outside the radiograph, such as a negative x.
  const double sx = (x - preview_left_) / preview_scale_, sy = (y - preview_top_) / preview_scale_;
  if (ruler_stage_ == 1) {
    // The old ruler must disappear now, because its first end is about to be overwritten while its
    // second is still the old one.
    ruler_shown_ = false;
    ruler_[0] = sx;
    ruler_[1] = sy;
    ruler_stage_ = 2;
    Status("Ruler: click its other end.");
  } else if (ruler_stage_ == 2) {
    ruler_[2] = sx;
    ruler_[3] = sy;
    // The ruler is switched off before the result is known, so after a failure it has to be
    // started again with its button.
    ruler_stage_ = 0;
    double mm = 0;
    // Starts as the error for a length that does not parse; RulerSpacing replaces it with its own
    // result otherwise.
    vx::Result<double> spacing =
        vx::Result<double>::Error("the ruler length must be a positive number of millimetres");
    if (ParseNumber(GetDlgItemText(kImportRulerLength), mm))
      spacing = vx::acquire::RulerSpacing(ruler_[0], ruler_[1], ruler_[2], ruler_[3], mm);
    if (!spacing.ok()) {
      MessageBox(this, "The ruler cannot be used:\n" + spacing.message(), "RULER ERROR", kWarning);
      Status("Click the preview to centre the field there.");
    } else {
      // The clicks are in turned pixels (the same spacing both ways).
      st_.spacing = {*spacing, *spacing, vx::PixelFrame::kTurned, vx::SpacingSource::kRuler};
      spacing_from_ = FromText(st_.spacing.source);
      ShowSpacing();
      ruler_shown_ = true;
      Status("Spacing measured. Click the preview to centre the field there.");
    }
  } else {
    st_.centred = false;
    st_.centre_x = sx;
    st_.centre_y = sy;
  }
  ShowLeftOut();
  InvalidateRect(nullptr, false);
}

bool TXRayImportDlg::TakeTypedSpacing() {
  const std::string text = GetDlgItemText(kImportSpacing);
  // Untouched text keeps the spacing in use with its source and full precision; parsing it would
  // store the rounded digits as typed.
  if (text == shown_spacing_) return true;
  double x = 0, y = 0;
  const Typed typed = ParseSpacing(text, x, y);
  const bool blank = typed == Typed::kBlank;
  if (blank) {
    // A blank box counts as taken and clears the spacing; the OK branch then insists on film scale
    // or a new spacing.
    x = y = 0;
  } else if (typed == Typed::kInvalid) {
    MessageBox(
        this,
        "The pixel spacing must be millimetres per pixel between 0.001 and 100,\nfor example 0.1",
        "INVALID SPACING", kWarning);
    return false;
  }
  // Typed as the file's pixels: x across, y down as stored.
  st_.spacing = {x, y, vx::PixelFrame::kFile,
                 blank ? vx::SpacingSource::kNone : vx::SpacingSource::kTyped};
  spacing_from_ = FromText(st_.spacing.source);
  ShowSpacing();
  ShowLeftOut();
  InvalidateRect(nullptr, false);
  return true;
}

void TXRayImportDlg::Turned() {
  // The chosen centre and the ruler ends are positions in the previous orientation and mean
  // nothing in the new one. The measured spacing stays, being equal on both axes.
  st_.centred = true;
  ruler_stage_ = 0;
  ruler_shown_ = false;
  BuildPreview();
  ShowLeftOut();
}

void TXRayImportDlg::WMCommand(TMessage& msg) {
  switch (msg.CommandId()) {
    case kImportRuler:
      // Pressing the button again after the first end starts the ruler over.
      ruler_stage_ = 1;
      Status("Ruler: click one end of a known length on the preview.");
      break;
    case kImportFlip:
      st_.flip = IsDlgButtonChecked(kImportFlip);
      Turned();
      break;
    case kImportRotateLeft:
    case kImportRotateRight: {
      int r = st_.rotate + (msg.CommandId() == kImportRotateLeft ? 90 : -90);
      // Keeps the angle above -180 and up to 180, so each orientation has one value: 180 + 90 =
      // 270 becomes -90, and -90 - 90 = -180 becomes 180.
      if (r > 180) r -= 360;
      if (r <= -180) r += 360;
      st_.rotate = r;
      Turned();
      break;
    }
    case kImportFilm:
      st_.film = IsDlgButtonChecked(kImportFilm);
      ShowLeftOut();
      InvalidateRect(nullptr, false);
      break;
    case kImportOk:
      // Must come before the calibration test, which looks at st_ only. Invalid text keeps the
      // dialog open even with Film scale chosen.
      if (!TakeTypedSpacing()) break;
      // Written as not greater than zero, so that a NaN would be refused too.
      if (!st_.film && !(st_.spacing.x_mm > 0)) {
        MessageBox(this, "Enter the pixel spacing, measure the ruler, or choose Film scale",
                   "NO CALIBRATION", kWarning);
        break;
      }
      *out_ = st_;
      EndDialog(IDOK);
      break;
    case kImportCancel:
      // out_ is not written on this path, so the caller's settings stay as they were.
      EndDialog(IDCANCEL);
      break;
    case kImportSpacing:
      // This also arrives when ShowSpacing fills the box; SpacingTyped then finds the text equal
      // to shown_spacing_.
      if (msg.Notification() == EN_CHANGE) SpacingTyped();
      break;
    default:
      // Enter in the spacing box takes the typed spacing at once.
      if (msg.CommandId() == IDOK) TakeTypedSpacing();
      // The result is not needed here: a refusal has already been shown, and the dialog stays open
      // either way.
      break;
  }
}
