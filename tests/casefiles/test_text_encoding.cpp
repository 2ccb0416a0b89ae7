/*
 * Pins how byte strings of unknown encoding become UTF-8. Single bytes are checked first, against
 * a table for 0x80-0x9F and against their own value elsewhere. Whole texts follow: one that is
 * well-formed UTF-8 is kept, and one that is not is converted byte by byte as Windows-1252. The
 * last test applies the same choice to counting characters and to cutting a text at a character
 * and byte limit.
 */
#include "casefiles/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The UTF-8 bytes of one code point.
std::string Utf8(char32_t c) {
  // Handles code points up to 0xFFFF, in one to three bytes; the caller here stays below 0x100.
  // For 0xEB the top bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x2B = 0xAB.
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The code page's table at 0x80-0x9F, written out from its published chart
// rather than from the decoder's own table.
TEST(TextEncoding, Windows1252HighControlRange) {
  // The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in the code page and are expected
  // as U+FFFD, so a conversion never fails on them.
  const struct {
    unsigned char byte;
    char32_t code_point;
    const char* utf8;
  } cases[] = {
      {0x80, 0x20AC, "\xE2\x82\xAC"}, {0x81, 0xFFFD, "\xEF\xBF\xBD"},
      {0x82, 0x201A, "\xE2\x80\x9A"}, {0x83, 0x0192, "\xC6\x92"},
      {0x84, 0x201E, "\xE2\x80\x9E"}, {0x85, 0x2026, "\xE2\x80\xA6"},
      {0x86, 0x2020, "\xE2\x80\xA0"}, {0x87, 0x2021, "\xE2\x80\xA1"},
      {0x88, 0x02C6, "\xCB\x86"},     {0x89, 0x2030, "\xE2\x80\xB0"},
      {0x8A, 0x0160, "\xC5\xA0"},     {0x8B, 0x2039, "\xE2\x80\xB9"},
      {0x8C, 0x0152, "\xC5\x92"},     {0x8D, 0xFFFD, "\xEF\xBF\xBD"},
      {0x8E, 0x017D, "\xC5\xBD"},     {0x8F, 0xFFFD, "\xEF\xBF\xBD"},
      {0x90, 0xFFFD, "\xEF\xBF\xBD"}, {0x91, 0x2018, "\xE2\x80\x98"},
      {0x92, 0x2019, "\xE2\x80\x99"}, {0x93, 0x201C, "\xE2\x80\x9C"},
      {0x94, 0x201D, "\xE2\x80\x9D"}, {0x95, 0x2022, "\xE2\x80\xA2"},
      {0x96, 0x2013, "\xE2\x80\x93"}, {0x97, 0x2014, "\xE2\x80\x94"},
      {0x98, 0x02DC, "\xCB\x9C"},     {0x99, 0x2122, "\xE2\x84\xA2"},
      {0x9A, 0x0161, "\xC5\xA1"},     {0x9B, 0x203A, "\xE2\x80\xBA"},
      {0x9C, 0x0153, "\xC5\x93"},     {0x9D, 0xFFFD, "\xEF\xBF\xBD"},
      {0x9E, 0x017E, "\xC5\xBE"},     {0x9F, 0x0178, "\xC5\xB8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vx::Windows1252CodePoint(c.byte), c.code_point) << std::hex << int{c.byte};
    EXPECT_EQ(vx::Windows1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8)
        << std::hex << int{c.byte};
  }
}

// Outside 0x80-0x9F the code page is Latin-1: every byte is its own code point.
TEST(TextEncoding, Windows1252IsLatin1ElsewhereAndRoundTripsThroughUtf8) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && b <= 0x9F) continue;
    EXPECT_EQ(vx::Windows1252CodePoint(static_cast<unsigned char>(b)), static_cast<char32_t>(b))
        << b;
    EXPECT_EQ(vx::Windows1252ToUtf8(std::string(1, static_cast<char>(b))),
              Utf8(static_cast<char32_t>(b)))
        << b;
  }
  EXPECT_EQ(vx::Windows1252ToUtf8("Zo\xeb M\xfcller"), "Zo\xC3\xAB M\xC3\xBCller");
}

// The refused sequences each break one rule of UTF-8. E0 80 AF spells the slash, U+002F, in more
// bytes than it needs; ED A0 80 would be the surrogate U+D800; F4 90 80 80 would be U+110000. Read
// byte by byte, that last one gives o-circumflex, U+FFFD for the unassigned 0x90, and two euro
// signs.
TEST(TextEncoding, WellFormedUtf8IsKeptAndAnythingElseReadAsWindows1252) {
  const struct {
    const char* what;
    std::string text;
    bool utf8;
    std::string as_utf8;
  } cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "Jane Doe", true, "Jane Doe"},
      {"UTF-8 umlauts", "Zo\xC3\xAB M\xC3\xBCller", true, "Zo\xC3\xAB M\xC3\xBCller"},
      {"UTF-8 euro and a 4-byte character", "\xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"Windows-1252 umlauts", "Zo\xeb M\xfcller", false, "Zo\xC3\xAB M\xC3\xBCller"},
      {"Windows-1252 quotes and euro",
       "\x93"
       "80\x80\x94",
       false,
       "\xE2\x80\x9C"
       "80\xE2\x82\xAC\xE2\x80\x9D"},
      {"lead byte at the end", "Jos\xC3", false, "Jos\xC3\x83"},
      {"lone continuation byte", "a\xA9", false, "a\xC2\xA9"},
      {"overlong slash", "\xC0\xAF", false, "\xC3\x80\xC2\xAF"},
      {"overlong three bytes", "\xE0\x80\xAF", false, "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
      {"surrogate half", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},
      {"mixed: one byte not UTF-8 makes the whole text Windows-1252", "\xC3\xA9 \xe9", false,
       "\xC3\x83\xC2\xA9 \xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vx::IsUtf8(c.text), c.utf8) << c.what;
    EXPECT_EQ(vx::TextToUtf8(c.text), c.as_utf8) << c.what;
    // The result must itself be well-formed, so converting a text a second time leaves it as it
    // is.
    EXPECT_TRUE(vx::IsUtf8(vx::TextToUtf8(c.text))) << c.what;
  }
}

TEST(TextEncoding, CharactersAreCodePointsOfUtf8AndBytesOfWindows1252) {
  EXPECT_EQ(vx::CountCharacters("Zo\xeb M\xfcller"), 10u);
  EXPECT_EQ(vx::CountCharacters("Zo\xC3\xAB M\xC3\xBCller"), 10u);
  EXPECT_EQ(vx::CountCharacters("\xE2\x82\xAC\xF0\x9F\x98\x80"), 2u);

  // The literal is split before the "a" because a hex escape takes every hex digit that follows
  // it.
  const std::string utf8 =
      "M\xC3\xBC\xE2\x82\xAC"
      "a";  // M, u-umlaut, euro, a: 1+2+3+1 bytes
  const struct {
    std::size_t max_chars, max_bytes, length;
  } cuts[] = {
      {0, 100, 0},
      {1, 100, 1},
      {2, 100, 3},
      {3, 100, 6},
      {4, 100, 7},
      {9, 100, 7},
      // A byte limit inside a character ends the text before that character.
      {9, 2, 1},
      {9, 3, 3},
      {9, 5, 3},
      {9, 6, 6},
  };
  // Both limits hold at once and the tighter one decides. With 9 characters and 5 bytes, M and
  // u-umlaut use 3 bytes and the euro would end at 6, so the cut is at 3.
  for (const auto& c : cuts)
    EXPECT_EQ(vx::CharacterPrefixLength(utf8, c.max_chars, c.max_bytes), c.length)
        << c.max_chars << " chars, " << c.max_bytes << " bytes";
  EXPECT_EQ(vx::CharacterPrefixLength("Zo\xeb M\xfcller", 4), 4u);
  // In Windows-1252 text each byte is a character, so a byte limit can fall anywhere.
  EXPECT_EQ(vx::CharacterPrefixLength("Zo\xeb M\xfcller", 40, 3), 3u);
}

}  // namespace
