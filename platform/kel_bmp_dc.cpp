/*
 * Turns an indexed bitmap file into a bitmap of device palette indices. The file's colours are
 * realized on the DC first, then matched one by one to the device palette, and the pixels are
 * rewritten through that table.
 */
#include "platform/kel_bmp_dc.h"

#include "image/kel_bmp.h"
#include "image/system_palette.h"

std::unique_ptr<TBitmap> kel_load_BMP(TDC& dc, std::unique_ptr<TPalette>& palette,
                                      const char* path) {
  palette.reset();
  if (path == nullptr) return nullptr;
  vx::Result<vx::BmpImage> read = vx::ReadBmpImage(path);
  if (!read.ok()) return nullptr;
  const vx::BmpImage& bmp = read.value();
  auto pal = std::make_unique<TPalette>(bmp.palette);

  TPalette* previous = dc.SelectPalette(pal.get(), false);
  dc.RealizePalette();
  // The device bitmap holds, for every file colour, the nearest device colour
  // once the file's palette is realized.
  auto device = GetSystemPaletteEntries();
  std::vector<std::uint8_t> map(bmp.palette.size());
  for (std::size_t i = 0; i < bmp.palette.size(); ++i) {
    const vx::PaletteEntry& e = bmp.palette[i];
    map[i] = static_cast<std::uint8_t>(vx::NearestPaletteIndex(device, e.red, e.green, e.blue));
  }
  auto bitmap = std::make_unique<TBitmap>(bmp.width, bmp.height, nullptr);
  for (std::size_t k = 0; k < bmp.indices.size() && k < bitmap->Bits().size(); ++k) {
    std::uint8_t v = bmp.indices[k];
    // A pixel beyond the file's colour table gets device index 0: with 16 colours, a pixel of 20
    // does.
    bitmap->Bits()[k] = v < map.size() ? map[v] : 0;
  }
  // Goes before the handover, so that the DC no longer uses a palette the caller may free.
  dc.SelectPalette(previous, false);
  palette = std::move(pal);
  return bitmap;
}
