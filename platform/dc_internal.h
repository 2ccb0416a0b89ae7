// What the drawing files of the device context share: the picture a DC
// draws into and one stroke as LineTo draws it. Not for app code.
#pragma once

#include <QImage>

#include <optional>

#include "platform/dc.h"
#include "platform/window.h"

namespace vx::platform {

// The window's picture, or null while it has none to draw into.
QImage* Surface(TWindow* w);

// One stroke as LineTo draws it: Bresenham without the end point for a thin
// pen, Qt with round caps for a wide one, nothing for a null pen.
void DrawLineInto(QImage* img, const std::optional<TRect>& clip, int x0, int y0, int x1, int y1,
                  const TPen& pen);

}  // namespace vx::platform
