// The character encodings of text in case files. Files this program writes
// hold UTF-8; case folders from the clinic's earlier Windows program hold
// Windows-1252 (a name "Zo\xeb M\xfcller"). A text that is well-formed UTF-8
// is taken as UTF-8, anything else as Windows-1252: a Windows-1252 text with
// letters beyond ASCII is almost never well-formed UTF-8 by chance.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// Whether `text` is well-formed UTF-8: shortest forms only, no surrogate
// halves, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// The code point Windows-1252 gives `byte`. The five bytes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) give U+FFFD: no text typed
// on Windows holds them, so they mark a damaged file, and a visible
// replacement says so where an invisible C1 control would not.
char32_t Windows1252CodePoint(unsigned char byte);

// `text` read as Windows-1252, written as UTF-8.
std::string Windows1252ToUtf8(std::string_view text);

// `text` as UTF-8: unchanged when it is UTF-8 already, else read as
// Windows-1252.
std::string TextToUtf8(std::string_view text);

// The number of characters `text` holds by the rule above: code points of a
// UTF-8 text, bytes of any other.
std::size_t CountCharacters(std::string_view text);

// The length in bytes of the longest start of `text` that holds at most
// `max_chars` characters (by the rule above) and at most `max_bytes` bytes.
// A UTF-8 text is never cut inside a character.
std::size_t CharacterPrefixLength(std::string_view text, std::size_t max_chars,
                                  std::size_t max_bytes = std::string_view::npos);

}  // namespace vx
