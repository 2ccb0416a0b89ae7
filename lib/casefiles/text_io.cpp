/*
 * Cuts text into lines and tokens and converts numbers to and from text independently of the
 * locale. Lines and tokens are views, so the caller's text must outlive them. The strict parsers
 * accept an item only as a whole and answer with an empty optional otherwise, while LeadingInteger
 * takes what digits it finds.
 */
#include "casefiles/text_io.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <locale>
#include <sstream>

namespace vx {

void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append(kLineEnd);
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<TextLine> SplitLines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  std::size_t number = 1;
  // After a final LF `start` equals the size, so "a\n" is one line, not two.
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t stop = end;
    // Drops one CR at most: "a\r\r\n" keeps "a\r". Without stop > start, an empty line would look
    // at the character before it, or before the text.
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back({text.substr(start, stop - start), number++});
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The white space after a token stays unread until the next call, so line() still gives that
// token's line and rest() begins with the space.
std::optional<TextToken> TokenReader::Next() {
  while (pos_ < text_.size() && IsWhiteSpace(text_[pos_])) {
    if (text_[pos_] == '\n') ++line_;
    ++pos_;
  }
  if (pos_ >= text_.size()) return std::nullopt;
  std::size_t start = pos_;
  while (pos_ < text_.size() && !IsWhiteSpace(text_[pos_])) ++pos_;
  return TextToken{text_.substr(start, pos_ - start), line_};
}

std::vector<std::string_view> SplitWhiteSpace(std::string_view text) {
  std::vector<std::string_view> tokens;
  TokenReader reader(text);
  while (auto t = reader.Next()) tokens.push_back(t->text);
  return tokens;
}

std::optional<long long> ParseStrictInteger(std::string_view text, long long lo, long long hi) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  auto digits = text.substr(i);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Only digits reach here: from_chars of an unsigned type takes no sign.
  constexpr unsigned long long kMaxMagnitude = static_cast<unsigned long long>(LLONG_MAX) + 1;
  // A magnitude of 2^63 is allowed only with a minus sign, where it is LLONG_MIN.
  if (magnitude > kMaxMagnitude || (!negative && magnitude == kMaxMagnitude)) return std::nullopt;
  // Negating in unsigned arithmetic wraps by definition, so 2^63 becomes LLONG_MIN; negating it as
  // a long long would overflow.
  long long value =
      negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

int LeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication by 10 within 64 bits. The bound is one
    // above INT_MAX so that "-2147483648" still gives INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

std::optional<float> ParseStrictFloat(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed here; the second sign test keeps
  // "+-4" from being read as -4.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Values beyond the float range set ec, "1.5x" leaves `end` short of the end, and "inf" or "nan"
  // parse without error and are stopped by isfinite.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string FormatStreamFloat(float value) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  // Six digits can lose precision: 1234567 is written 1.23457e+06.
  s << value;
  return s.str();
}

std::string EscapeControlBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that bytes of UTF-8 letters are not below 0x20 and are copied as they are.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatFixed(double value, int width, int precision) {
  // The largest double has 309 digits before the point, so with sign and point a precision up to
  // 89 fits. A text that does not fit becomes `width` spaces.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  std::string text = ec == std::errc() ? std::string(buf, end) : std::string();
  // Pads on the left but does not cut: 3.14159 with width 8 and precision 2 gives four spaces and
  // "3.14".
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string FormatFloat9g(float value) { return FormatDouble9g(static_cast<double>(value)); }

std::string FormatDouble9g(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 9);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

std::string FormatFixed2(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  // Tested on the text because the zero appears only after rounding, as with -0.001.
  if (s == "-0.00") s = "0.00";
  return s;
}

}  // namespace vx
