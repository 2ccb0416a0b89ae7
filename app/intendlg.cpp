#include "intendlg.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "casefiles/phase_files.h"
#include "image/intensity_palette.h"
#include "imagewin.h"
#include "platform/dc.h"
#include "vorantix.h"

namespace {

// One bar of the dialog: which setting it moves and when it acts.
struct IntensityBar {
  int id;
  int max;  // range 0..max; position = max - value
  std::int16_t vx::IntensitySettings::*value;
  bool photo;  // photo bars act unless the X-ray is shown, X-ray bars unless the photo is
};

constexpr IntensityBar kBars[] = {
    {110, 200, &vx::IntensitySettings::XRayScale, false},
    {111, 255, &vx::IntensitySettings::XRayOffset, false},
    {112, 255, &vx::IntensitySettings::XRayLimit, false},
    {120, 200, &vx::IntensitySettings::PhotoScale, true},
    {121, 255, &vx::IntensitySettings::PhotoOffset, true},
    {122, 255, &vx::IntensitySettings::PhotoLimit, true},
};

const IntensityBar* FindBar(int id) {
  for (const IntensityBar& b : kBars)
    if (b.id == id) return &b;
  return nullptr;
}

// The value boxes show the 16-bit members as unsigned numbers.
std::string Unsigned(std::int16_t v) { return std::to_string(static_cast<std::uint16_t>(v)); }

// A position beyond every bar's maximum; the clamp turns it into the bottom.
constexpr int kBeyondBottom = 999;

// The phase's settings file name; false when no phase is chosen.
bool IntensityFileName(std::string& name) {
  name = CasePhaseFile(vx::kIntensitySuffix);
  return !name.empty();
}

}  // namespace

TIntensityDlg::TIntensityDlg(TWindow* parent, const char* resource_name)
    : TDialog(parent, resource_name), state_([this](const vx::platform::StatePut& put) {
        std::string values, bars;
        for (const IntensityBar& b : kBars) {
          if (!values.empty()) values += ',', bars += ',';
          values += GetDlgItemText(b.id + kValueBoxOffset);
          bars += std::to_string(GetScrollPos(b.id));
        }
        put("intensity.values", values);
        put("intensity.bars", bars);
      }) {}

TIntensityDlg::~TIntensityDlg() {
  // The image window clears ptImageWindow before it destroys its dialogs.
  if (ptImageWindow != nullptr && ptImageWindow->IntensityDlg == this)
    ptImageWindow->IntensityDlg = nullptr;
}

bool TIntensityDlg::Respond(TMessage& msg) {
  static const TResponseTable<TIntensityDlg> table = {
      OnMessage(WM_INITDIALOG, &TIntensityDlg::WMInitDialog),
      OnMessage(WM_VSCROLL, &TIntensityDlg::WMVScroll),
  };
  return table.Dispatch(*this, msg) || TDialog::Respond(msg);
}

void TIntensityDlg::WMInitDialog(TMessage&) { InitIntensityDlg(); }

void TIntensityDlg::InitIntensityDlg() {
  if (ptImageWindow == nullptr) return;
  for (const IntensityBar& b : kBars)
    SetDlgItemText(b.id + kValueBoxOffset, Unsigned(ptImageWindow->Intensities.*b.value));
  for (const IntensityBar& b : kBars) {
    SetScrollRange(b.id, 0, b.max);
    SetScrollPos(b.id, b.max - static_cast<int>(ptImageWindow->Intensities.*b.value));
  }
}

void TIntensityDlg::WMVScroll(TMessage& msg) {
  const int id = msg.LPHi();
  int p = GetScrollPos(id);
  switch (msg.wParam) {
    case SB_LINEUP:
      p -= 1;
      break;
    case SB_LINEDOWN:
      p += 1;
      break;
    case SB_PAGEUP:
      p -= 10;
      break;
    case SB_PAGEDOWN:
      p += 10;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      p = msg.LPLo();
      break;
    // Home and End follow the bar's visual ends: top = largest value.
    case SB_TOP:
      p = 0;
      break;
    case SB_BOTTOM:
      p = kBeyondBottom;
      break;
    default:
      break;
  }
  if (p < 0) p = 0;

  TImageWindow* w = ptImageWindow;
  if (w == nullptr) return;
  const IntensityBar* bar = FindBar(id);
  const bool active = bar != nullptr && (bar->photo ? w->Display.ViewMode != ViewMode::kXRay
                                                    : w->Display.ViewMode != ViewMode::kPhoto);
  if (active) {
    p = std::min(p, bar->max);
    w->Intensities.*bar->value = static_cast<std::int16_t>(bar->max - p);
    SetDlgItemText(bar->id + kValueBoxOffset, Unsigned(w->Intensities.*bar->value));
    SetScrollPos(bar->id, p);
  }
  w->UpdateImagePaletteBasedOnIntensi();
}

void TIntensityDlg::WMCommand(TMessage& msg) {
  TImageWindow* w = ptImageWindow;
  switch (msg.CommandId()) {
    case kIntensityDone:
      // A file that cannot be written is ignored; a read-only case says so and
      // keeps the settings for this session only.
      if (w != nullptr && (ptCaseWindow == nullptr || !ptCaseWindow->RefuseCaseWrite(this)))
        w->SaveIntensityControls();
      CloseWindow(IDOK);
      if (w != nullptr && w->IntensityDlg == this) w->IntensityDlg = nullptr;
      break;
    case kIntensityReset:
      if (w == nullptr) break;
      w->Intensities = vx::IntensitySettings::Reset();
      InitIntensityDlg();
      w->UpdateImagePaletteBasedOnIntensi();
      break;
    default:
      break;
  }
}

void TImageWindow::UpdateImagePaletteBasedOnIntensi() {
  vx::ApplyIntensitySettings(Display.BasePalette, Intensities, Display.DisplayPalette);
  if (Display.Palette != nullptr) {
    AnimatePalette(
        *Display.Palette, 0,
        std::span<const vx::PaletteEntry>(Display.DisplayPalette.data(), vx::kIntensityPaletteEnd));
  }
}

int TImageWindow::LoadIntensityControls() {
  std::string name;
  if (!IntensityFileName(name)) return 0;
  vx::Result<vx::IntensitySettings> read = vx::ReadIntensitySettings(name, Intensities);
  if (!read.ok()) return 0;
  Intensities = *read;
  // An open dialog would otherwise step on from the previous phase's values.
  if (IntensityDlg != nullptr) IntensityDlg->InitIntensityDlg();
  return 1;
}

int TImageWindow::SaveIntensityControls() {
  std::string name;
  if (!IntensityFileName(name)) return 0;
  return vx::WriteIntensitySettings(name, Intensities).ok() ? 1 : 0;
}
