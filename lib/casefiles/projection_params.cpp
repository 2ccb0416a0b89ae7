/*
 * Turns a vector of floats into text with three numbers to a row and reads such numbers back.
 * Reading goes by tokens, not rows, so the row layout the encoder makes is not demanded of the
 * input. ReadProjectionParams only loads the text and passes it to the parser, with the path as
 * the name used in messages.
 */
#include "casefiles/projection_params.h"

#include "casefiles/text_io.h"
#include "mem/atomic_file.h"

namespace vx {

std::string EncodeProjectionParams(const std::vector<float>& values) {
  std::string out;
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!line.empty()) line += "  ";
    line += FormatStreamFloat(values[i]);
    // The second test closes a short last row: 2 values give one line, 6 give two, no values an
    // empty text.
    if (i % 3 == 2 || i + 1 == values.size()) {
      AppendLine(out, line);
      line.clear();
    }
  }
  return out;
}

Result<std::vector<float>> ParseProjectionParams(std::string_view text, std::size_t count,
                                                 const std::string& name) {
  using R = Result<std::vector<float>>;
  const std::string expected =
      count == kMandibularParamCount
          ? "two numbers expected"
          : (count == kDentalParamCount ? "six numbers expected"
                                        : std::to_string(count) + " numbers expected");
  std::vector<float> values;
  TokenReader reader(text);
  // Stops once `count` values are held, so later text is not looked at, numeric or not.
  while (values.size() < count) {
    auto token = reader.Next();
    if (!token) return R::Error(name + ": " + expected);
    auto v = ParseStrictFloat(token->text);
    if (!v) return R::Error(name + ": " + expected);
    values.push_back(*v);
  }
  return values;
}

Result<std::vector<float>> ReadProjectionParams(const std::string& path, std::size_t count) {
  auto text = ReadWholeTextFile(path, 1u << 20);
  if (!text) return text.status();
  return ParseProjectionParams(*text, count, path);
}

}  // namespace vx
