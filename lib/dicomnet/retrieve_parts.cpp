#include "dicomnet/retrieve_parts.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "casefiles/case_lock.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// A decimal field of a name, without sign or leading junk.
bool Number(std::string_view s, long long& value) {
  if (s.empty() || s.size() > 18) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string PartHostName() {
  // A host name may hold what no file name should; the pid and time fields
  // are found from the right, so dashes in it do no harm.
  std::string host = LocalHostName();
  for (char& c : host)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
          c == '-'))
      c = '_';
  return host;
}

std::string RetrievePartPrefix(std::int64_t time) {
  return PartHostName() + "-" + std::to_string(::getpid()) + "-" + std::to_string(time) + "-";
}

bool IsLeftoverPart(std::string_view name, std::string_view host) {
  constexpr std::string_view kSuffix = ".part";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  name.remove_suffix(kSuffix.size());
  long long fields[3] = {};  // serial, time, pid, from the right
  for (long long& f : fields) {
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || !Number(name.substr(dash + 1), f)) return false;
    name = name.substr(0, dash);
  }
  const long long pid = fields[2], time = fields[1];
  if (name != host || pid <= 0) return false;
  return !ProcessMayHoldLock(static_cast<long>(pid), time);
}

unsigned RemoveLeftoverParts(const fs::path& incoming) {
  const std::string host = PartHostName();
  unsigned removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    if (!IsLeftoverPart(it->path().filename().string(), host)) continue;
    std::error_code remove_ec;
    if (fs::remove(it->path(), remove_ec)) ++removed;
  }
  return removed;
}

}  // namespace vx
