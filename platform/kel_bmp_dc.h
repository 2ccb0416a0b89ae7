// Loading a bitmap file for a device context: the device half of kel_load_BMP.
#pragma once

#include <memory>

#include "platform/dc.h"

// Reads the uncompressed bitmap file `path` (at most 8 bits per pixel) and
// makes a device bitmap for `dc`: a new logical palette of the file's colours
// (every entry flagged reserved) is handed out in `palette`, realized on `dc`
// in the foreground while the device indices are chosen (nearest device
// colour for each file colour), then the previous palette is selected back.
// Returns null, leaving `palette` empty, when the file cannot be read or is
// not such a bitmap. Both results belong to the caller.
std::unique_ptr<TBitmap> kel_load_BMP(TDC& dc, std::unique_ptr<TPalette>& palette,
                                      const char* path);
