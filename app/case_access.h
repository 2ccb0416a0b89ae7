// Who may write into an open case: the case lock taken when a case is opened,
// the questions about a case open on another workstation, and the refusal of
// writing commands while a case is open read-only.
#pragma once

#include <filesystem>
#include <string>

#include "casefiles/case_lock.h"

class TWindow;

namespace vx::app {

enum class CaseAccess {
  kWrite,     // `lock` now holds the case's lock
  kReadOnly,  // the user chose to open it read-only; nothing is held
  kNone,      // the user declined: nothing changes
};

// Takes the lock of `folder` (case `number`) into `lock`. A free or stale lock
// is taken without a word. A case open elsewhere asks "CASE IN USE" whether
// to open it read-only (when `offer_read_only`; otherwise it only says so);
// a lock of another host older than 12 hours is first offered for takeover,
// and so is at once an empty or damaged one (a crash of an older version).
// A lock that cannot be written at all offers read-only the same way.
CaseAccess TakeCaseLock(TWindow* owner, const std::filesystem::path& folder,
                        const std::string& number, bool offer_read_only, vx::CaseLock& lock);

// The suffix the LOAD CASE list puts after a case open elsewhere ("" for a
// free, stale or own lock).
std::string CaseInUseSuffix(const std::filesystem::path& folder);

// The message of every writing command refused in a read-only case.
void ShowReadOnlyCase(TWindow* owner);

}  // namespace vx::app
