// The palettes of the 8-bit display the program was made for: the device
// palette that windows showing device indices read at paint, logical
// palettes, their animation and realization, and the system colours.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/system_palette.h"
#include "platform/dc.h"
#include "platform/internal.h"

namespace vp = vx::platform;

namespace {

TPalette* g_realized = nullptr;

}  // namespace

namespace vx::platform {

std::array<vx::PaletteEntry, 256>& DevicePalette() {
  static std::array<vx::PaletteEntry, 256> device = vx::BuildDevicePalette({});
  return device;
}

void RepaintPaletteWindows(bool now) {
  static bool repainting = false;
  if (repainting) return;  // a Paint that animates must not recurse
  repainting = true;
  std::vector<TWindow*> windows = AllWindows();
  for (TWindow* w : windows) {
    if (!IsAlive(w) || w->Peer() == nullptr) continue;
    if (w->UsesDevicePalette()) {
      w->InvalidateRect(nullptr, false);
      if (now) w->UpdateWindow();
    }
  }
  repainting = false;
}

}  // namespace vx::platform

TColor SysColorBrush(int brush_value) {
  switch (brush_value - 1) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    case COLOR_GRAYTEXT:
      return RGB(128, 128, 128);
    case 0:
      return RGB(192, 192, 192);  // scroll bar
    case 1:
      return RGB(0, 128, 128);  // desktop
    case 4:
      return RGB(192, 192, 192);  // menu? light grey
    default:
      return RGB(255, 255, 255);
  }
}

// ---------------------------------------------------------------- palettes

TPalette::TPalette(std::span<const vx::PaletteEntry> entries)
    : entries_(entries.begin(), entries.end()) {}

TPalette::~TPalette() {
  if (g_realized == this) g_realized = nullptr;
}

void TPalette::SetEntries(int start, std::span<const vx::PaletteEntry> entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t k = static_cast<std::size_t>(start) + i;
    if (start >= 0 && k < entries_.size()) entries_[k] = entries[i];
  }
}

std::array<vx::PaletteEntry, 256> GetSystemPaletteEntries() { return vp::DevicePalette(); }

int GetNearestPaletteIndex(const TPalette& palette, TColor c) {
  return vx::NearestPaletteIndex(palette.Entries(), c.r, c.g, c.b);
}

void AnimatePalette(TPalette& palette, int start, std::span<const vx::PaletteEntry> entries) {
  bool device_changed = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    int k = start + static_cast<int>(i);
    if (k < 0 || k >= palette.Size()) continue;
    if ((palette.Entry(k).flags & vx::kPcReserved) == 0) continue;  // only reserved entries animate
    palette.SetEntries(k, std::span<const vx::PaletteEntry>(&entries[i], 1));
    if (&palette == g_realized && k < vx::kWindowPaletteEntries) {
      vx::PaletteEntry e = entries[i];
      e.flags = 0;
      vp::DevicePalette()[static_cast<std::size_t>(k + vx::kFirstWindowDevicePosition)] = e;
      device_changed = true;
    }
  }
  if (device_changed) vp::RepaintPaletteWindows(true);
}

TPalette* TDC::SelectPalette(TPalette* palette, bool force_background) {
  TPalette* previous = palette_;
  palette_ = palette;
  palette_background_ = force_background;
  return previous;
}

int TDC::RealizePalette() {
  if (palette_ == nullptr || palette_background_) return 0;
  auto& device = vp::DevicePalette();
  int n = std::min(palette_->Size(), vx::kWindowPaletteEntries);
  bool changed = false;
  for (int k = 0; k < n; ++k) {
    vx::PaletteEntry e = palette_->Entry(k);
    e.flags = 0;
    auto& slot = device[static_cast<std::size_t>(k + vx::kFirstWindowDevicePosition)];
    changed = changed || !(slot == e);
    slot = e;
  }
  g_realized = palette_;
  // Windows showing device indices change colour at their next paint, as
  // they would on an 8-bit display when another palette takes the device.
  if (changed) vp::RepaintPaletteWindows(false);
  return n;
}
