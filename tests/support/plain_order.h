// The order a list box sorts its lines in, written the plain way: byte by
// byte, case folded, a shorter line before its longer continuation.
#pragma once

#include <cctype>
#include <string>

namespace vx::test {

inline int PlainCompareNoCase(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i]));
    int y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace vx::test
