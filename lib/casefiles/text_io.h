// Small text helpers shared by the case files: CR LF line ends on writing,
// CR LF or LF on reading, white-space tokens, strict integers and the float
// notation of the norms file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The line end of every text file the program writes.
inline constexpr std::string_view kLineEnd = "\r\n";

// Appends `text` followed by CR LF to `out`.
void AppendLine(std::string& out, std::string_view text);

// White space as the C library's isspace sees it in the classic locale:
// space, tab, LF, vertical tab, form feed and CR.
bool IsWhiteSpace(char c);

// One line of a text: its text without the line end, and its number from 1.
struct TextLine {
  std::string_view text;
  std::size_t number = 0;
};

// Splits `text` into lines ending in LF or CR LF; a final line without a line
// end counts too, an empty text has no lines. Views point into `text`.
std::vector<TextLine> SplitLines(std::string_view text);

// A white-space separated item with the number (from 1) of the line it is on.
struct TextToken {
  std::string_view text;
  std::size_t line = 0;
};

// Walks white-space separated tokens of a text, counting lines (an LF ends a
// line, so CR LF and LF texts number alike). Views point into the text.
class TokenReader {
 public:
  explicit TokenReader(std::string_view text) : text_(text) {}
  // The next token, or nullopt at the end of the text.
  std::optional<TextToken> Next();
  // Number of the line the reader is on (1 before anything was read).
  std::size_t line() const { return line_; }
  // What is left after the last token returned.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// All white-space separated tokens of `text` (views into it).
std::vector<std::string_view> SplitWhiteSpace(std::string_view text);

// The whole of `text` as a decimal integer: an optional sign, then at least
// one digit, nothing else (no spaces). nullopt when it is not of that form or
// lies outside [lo, hi].
std::optional<long long> ParseStrictInteger(std::string_view text, long long lo, long long hi);

// The leading-digits conversion of the C library's atoi: skips leading white
// space, takes an optional sign and the digits that follow, ignores the rest;
// 0 when there are no digits. Saturates at the limits of int instead of the
// undefined overflow of atoi.
int LeadingInteger(std::string_view text);

// The whole of `text` as a finite decimal float ("70.5", "-4", "1e3", "+2");
// nullopt for anything else (no spaces, no inf or nan).
std::optional<float> ParseStrictFloat(std::string_view text);

// What `std::ostream << value` writes with default flags: general notation
// with 6 significant digits (1, 16, 70.5, -4, 1e+06). Independent of the
// global and the user's locale.
std::string FormatStreamFloat(float value);

// printf's "%.9g" of `value` (enough digits to give back the same float),
// in the C locale's notation.
std::string FormatFloat9g(float value);
// The same of a double.
std::string FormatDouble9g(double value);

// printf's "%.2f" of `value` in the C locale's notation ("-0.00" printed as
// "0.00").
std::string FormatFixed2(double value);

}  // namespace vx
