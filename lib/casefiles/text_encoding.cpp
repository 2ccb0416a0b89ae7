/*
 * Decides whether bytes are UTF-8 and converts, counts or cuts them to match. A single malformed
 * sequence makes the whole text count as Windows-1252, where each byte is one character. Counting
 * and cutting use the same verdict as conversion, so they agree on what a character is.
 */
#include "casefiles/text_encoding.h"

#include <algorithm>

namespace vx {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 at 0x80-0x9F, eight a row; the rest of the code page is
// Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC,       kReplacement, 0x201A, 0x0192, 0x201E, 0x2026,       0x2020, 0x2021,
    0x02C6,       0x2030,       0x0160, 0x2039, 0x0152, kReplacement, 0x017D, kReplacement,
    kReplacement, 0x2018,       0x2019, 0x201C, 0x201D, 0x2022,       0x2013, 0x2014,
    0x02DC,       0x2122,       0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178,
};

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and fail the
  // range tests.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // 0xC0 and 0xC1 could only begin overlong forms, so they are refused below, as are stray
  // continuation bytes and leads above 0xF4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogate halves
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // Must come before any byte after the lead is read; `at` has to lie inside the text.
  if (text.size() - at < n) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return n;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Windows-1252 reaches no further than the Basic Multilingual Plane.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = SequenceLength(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

char32_t Windows1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t{byte};
}

std::string Windows1252ToUtf8(std::string_view text) {
  std::string out;
  // Only an estimate: one byte can become three (0x80 gives E2 82 AC), and the string grows if
  // needed.
  out.reserve(text.size() + text.size() / 2);
  for (char c : text) AppendUtf8(out, Windows1252CodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string TextToUtf8(std::string_view text) {
  return IsUtf8(text) ? std::string(text) : Windows1252ToUtf8(text);
}

std::size_t CountCharacters(std::string_view text) {
  if (!IsUtf8(text)) return text.size();
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), which equals the characters
    // only because the text passed IsUtf8.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::size_t CharacterPrefixLength(std::string_view text, std::size_t max_chars,
                                  std::size_t max_bytes) {
  const std::size_t bytes = std::min(text.size(), max_bytes);
  // The whole text is judged, not its first `bytes` bytes: a character split at the limit would
  // make UTF-8 look like Windows-1252.
  if (!IsUtf8(text)) return std::min(bytes, max_chars);
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < max_chars && at < text.size(); ++chars) {
    const std::size_t n = SequenceLength(text, at);
    // A character that would cross the byte limit is left out whole: "a" and a two-byte letter
    // with max_bytes 2 give 1.
    if (at + n > bytes) break;
    at += n;
  }
  return at;
}

}  // namespace vx
