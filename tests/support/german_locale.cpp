#include "support/german_locale.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vx::test {

bool ProvideGermanLocale() {
  static const bool built = [] {
    namespace fs = std::filesystem;
    const char* base = std::getenv("TMPDIR");
    const fs::path folder = fs::path(base && *base ? base : "/tmp") / "vxtest-locales";
    const fs::path locale = folder / kGermanLocale;
    std::error_code ec;
    if (!fs::exists(locale / "LC_NUMERIC", ec)) {
      // Test programs run side by side: each builds its own and the first
      // to finish puts it in place.
      const fs::path mine = folder / ("build-" + std::to_string(::getpid()));
      fs::create_directories(mine, ec);
      const std::string command =
          "localedef -i de_DE -f UTF-8 '" + (mine / kGermanLocale).string() + "' >/dev/null 2>&1";
      (void)std::system(command.c_str());  // warnings give a nonzero status too
      if (fs::exists(mine / kGermanLocale / "LC_NUMERIC", ec))
        fs::rename(mine / kGermanLocale, locale, ec);
      fs::remove_all(mine, ec);
      if (!fs::exists(locale / "LC_NUMERIC", ec)) return false;
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    return true;
  }();
  return built;
}

}  // namespace vx::test
