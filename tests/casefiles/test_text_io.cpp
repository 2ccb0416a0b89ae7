/*
 * Pins the number and line formats of the text files: writing floats and fixed-point values,
 * splitting text into lines and tokens, and parsing integers and floats. The writers must give the
 * same text whatever locale is active, so two tests install a locale with a decimal comma, collect
 * the results, restore the old locale and only then compare. The strict parsers return an empty
 * optional for bad input, while the lenient integer reader returns a number for any text.
 */
#include "casefiles/text_io.h"

#include <gtest/gtest.h>

#include "support/german_locale.h"

#include <climits>
#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(FormatStreamFloat, WritesWhatAStreamWritesWithDefaultFlags) {
  struct Case {
    float value;
    const char* text;
  };
  // Default stream output has six significant digits, so 123456.7 is rounded to 123457. It turns
  // to exponent form once the decimal exponent reaches 6 or falls below -4, as for 1e6 and
  // -0.00001.
  const Case cases[] = {
      {1.0f, "1"},     {16.0f, "16"},         {70.5f, "70.5"}, {-4.0f, "-4"},
      {0.0f, "0"},     {99.5f, "99.5"},       {0.1f, "0.1"},   {123456.7f, "123457"},
      {1e6f, "1e+06"}, {-0.00001f, "-1e-05"}, {69.5f, "69.5"}, {112.5f, "112.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vx::FormatStreamFloat(c.value), c.text) << c.value;
    std::ostringstream reference;
    reference << c.value;
    EXPECT_EQ(vx::FormatStreamFloat(c.value), reference.str());
  }
}

struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
  char do_thousands_sep() const override { return '.'; }
};

TEST(FormatStreamFloat, IgnoresTheGlobalLocale) {
  // The new locale owns the facet and deletes it with its last copy, so no delete is needed here.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  std::string half = vx::FormatStreamFloat(70.5f);
  std::string big = vx::FormatStreamFloat(123456.0f);
  // A stream takes the global locale when it is constructed, so this one must be created before
  // the old locale is put back.
  std::ostringstream localised;
  localised << 70.5f;
  std::locale::global(previous);
  EXPECT_EQ(localised.str(), "70,5");  // the locale does reach a plain stream
  EXPECT_EQ(half, "70.5");
  EXPECT_EQ(big, "123456");
}

TEST(FormatFloat9g, GivesNineSignificantDigits) {
  EXPECT_EQ(vx::FormatFloat9g(1.0f), "1");
  // Nine significant digits are enough to tell any two floats apart, which is why 0.1f shows its
  // rounding error here.
  EXPECT_EQ(vx::FormatFloat9g(0.1f), "0.100000001");
  EXPECT_EQ(vx::FormatFloat9g(-2.25f), "-2.25");
  EXPECT_EQ(vx::FormatFloat9g(1.0f / 3.0f), "0.333333343");
  EXPECT_EQ(vx::FormatFloat9g(1e10f), "1e+10");
}

TEST(FormatFixed, WritesPrintfsFixedNotationWithAPointInAGermanCLocale) {
  if (!vx::test::ProvideGermanLocale()) GTEST_SKIP() << "no localedef to build a German locale";
  ASSERT_NE(std::setlocale(LC_ALL, vx::test::kGermanLocale), nullptr);
  char localised[32];
  std::snprintf(localised, sizeof localised, "%4.2f", 1.39);
  struct Case {
    double value;
    int width, precision;
    const char* text;
  };
  // Width is a minimum: 1234.5 overruns its 4 columns and 0.5 is padded to 6. The value -2.125 is
  // an exact binary tie, and it goes to the even digit, -2.12.
  const Case cases[] = {{1.39, 4, 2, "1.39"},     {0.0, 4, 2, "0.00"},   {-2.125, 4, 2, "-2.12"},
                        {1234.5, 4, 1, "1234.5"}, {0.5, 6, 2, "  0.50"}, {-1.0, 4, 2, "-1.00"}};
  std::vector<std::string> got;
  // Collected while the German locale is active. The snprintf reference further down needs the C
  // locale, so the comparison has to wait for the reset.
  for (const Case& c : cases) got.push_back(vx::FormatFixed(c.value, c.width, c.precision));
  std::setlocale(LC_ALL, "C");
  EXPECT_STREQ(localised, "1,39");  // the locale does reach printf
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i], cases[i].text) << cases[i].value;
    char reference[64];
    std::snprintf(reference, sizeof reference, "%*.*f", cases[i].width, cases[i].precision,
                  cases[i].value);
    EXPECT_EQ(got[i], reference);
  }
}

TEST(SplitLines, AcceptsCrLfAndLfAndAFinalLineWithoutEnd) {
  // A line end closes a line and does not open another: the bare CR LF after "c" gives an empty
  // third line, but "x\r\n" is one line and empty text has none.
  auto lines = vx::SplitLines("a b\r\nc\n\r\nlast");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "a b");
  EXPECT_EQ(lines[1].text, "c");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].text, "last");
  EXPECT_EQ(lines[3].number, 4u);
  EXPECT_TRUE(vx::SplitLines("").empty());
  EXPECT_EQ(vx::SplitLines("x\r\n").size(), 1u);
}

TEST(TokenReader, CountsLinesAcrossBlankLinesAndBothLineEnds) {
  vx::TokenReader reader(" 12\t-3\r\n\r\n  7\n8 ");
  std::vector<std::pair<std::string, std::size_t>> got;
  while (auto t = reader.Next()) got.emplace_back(std::string(t->text), t->line);
  const std::vector<std::pair<std::string, std::size_t>> want = {
      {"12", 1}, {"-3", 1}, {"7", 3}, {"8", 4}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(vx::SplitWhiteSpace("\v a\fb  "), (std::vector<std::string_view>{"a", "b"}));
}

TEST(AppendLine, EndsEveryLineInCrLf) {
  std::string out;
  vx::AppendLine(out, "Jane Doe");
  vx::AppendLine(out, "");
  EXPECT_EQ(out, "Jane Doe\r\n\r\n");
}

TEST(ParseStrictInteger, AcceptsOnlyASignAndDigitsWithinRange) {
  struct Case {
    const char* text;
    std::optional<long long> value;
  };
  const Case cases[] = {
      {"0", 0},         {"-5", -5},         {"+7", 7},     {"007", 7},
      {"32767", 32767}, {"-32768", -32768}, {"32768", {}}, {"-32769", {}},
      {"", {}},         {"-", {}},          {"12abc", {}}, {" 1", {}},
      {"1 ", {}},       {"1.0", {}},        {"--1", {}},   {"99999999999999999999", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vx::ParseStrictInteger(c.text, -32768, 32767), c.value) << '"' << c.text << '"';
  // The magnitude of LLONG_MIN is one more than LLONG_MAX, so parsing the digits as a positive
  // long long and negating them would overflow.
  EXPECT_EQ(vx::ParseStrictInteger("-9223372036854775808", LLONG_MIN, LLONG_MAX), LLONG_MIN);
  EXPECT_EQ(vx::ParseStrictInteger("9223372036854775808", LLONG_MIN, LLONG_MAX), std::nullopt);
}

// Reading skips leading white space, takes a sign and digits, and stops at the first other
// character; no digits give 0. The C standard leaves atoi undefined for values out of range, so
// the clamping to INT_MAX and INT_MIN is a rule of its own.
TEST(LeadingInteger, ReadsAsAtoiReads) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"12", 12},
      {"12abc", 12},
      {"  9", 9},
      {"-5", -5},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {"1 2", 1},
      {"-", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vx::LeadingInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseStrictFloat, AcceptsWholeFiniteNumbersOnly) {
  EXPECT_EQ(vx::ParseStrictFloat("70.5"), 70.5f);
  EXPECT_EQ(vx::ParseStrictFloat("-4"), -4.0f);
  EXPECT_EQ(vx::ParseStrictFloat("+2"), 2.0f);
  EXPECT_EQ(vx::ParseStrictFloat("1e+06"), 1e6f);
  // A leading plus is allowed, but "+-1" must not pass as -1 once the plus is taken off. 1e99 is
  // well formed but beyond the range of a float.
  for (const char* bad : {"", "abc", "7x", "inf", "nan", "+-1", "1e99", "+", "1,5"})
    EXPECT_EQ(vx::ParseStrictFloat(bad), std::nullopt) << bad;
}

}  // namespace
