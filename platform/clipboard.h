// The system clipboard and text drawn into 8-bit pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::platform {

// Puts `text` (UTF-8, lines ended by "\n") on the clipboard. A script run
// logs it instead, as `CLIPBOARD` and each line after a `|`, and keeps it for
// ClipboardText.
void SetClipboardText(const std::string& text);
// What the clipboard holds as text (the last text set, in a script run).
std::string ClipboardText();

// `text` (UTF-8) in the window font, its cell's top-left corner at (x, y),
// into a picture of width x height device indices whose rows run bottom-up
// (picture row r is buffer row height - 1 - r): `value` where a glyph covers
// a pixel, `background` over the rest of the text's cell. Parts outside the
// picture are left out.
void DrawTextIntoIndexed(std::uint8_t* buffer, int width, int height, int x, int y,
                         std::string_view text, std::uint8_t value, std::uint8_t background);

}  // namespace vx::platform
