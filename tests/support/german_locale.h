// A German locale (decimal comma) for tests of locale independence, built
// once per test program with localedef into a scratch folder, since a build
// machine usually has no locales installed.
#pragma once

#include <string>

namespace vx::test {

// Sets LOCPATH so that "de_DE.UTF-8" names the built locale, for this process
// and the programs it starts. False when it cannot be built (no localedef).
bool ProvideGermanLocale();

inline constexpr const char* kGermanLocale = "de_DE.UTF-8";

}  // namespace vx::test
