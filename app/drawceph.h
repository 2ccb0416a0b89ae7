// Overlay drawing of the image window (the members live in imagewin.h):
// the one free routine that draws a line between two image points.
#pragma once

#include <cstdint>

#include "platform/dc.h"

// Draws one line between two image points on `dc`: both ends through the
// display mapping (origin, step) times `scale`, a solid 2-pixel pen in
// `colour` (0x00BBGGRR), the end pixel not drawn. The previous pen is restored.
void DrawLine(TDC& dc, long x1, long y1, long x2, long y2, long originX, long originY, long step,
              std::uint32_t colour, float scale);
