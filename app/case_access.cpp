/*
 * Decides how far a user gets into a case, by turning the outcome of a lock attempt into write
 * access, read-only access or none. TakeCaseLock tries the lock, asks about a takeover where the
 * lock is damaged or old, and retries with force on a Yes. Whatever is not a taken lock then ends
 * in AskReadOnly. The list suffix takes a separate path that inspects a lock without acquiring it.
 */
#include "case_access.h"

#include <chrono>

#include "message_texts.h"
#include "platform/window.h"

namespace vx::app {

namespace {

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string HeldBy(const std::string& number, const vx::CaseLockHolder& h) {
  return "Case " + number + " is open on " + h.host + " by " + h.user + " since " +
         vx::FormatLockTime(h.time) + ".";
}

// Without the offer the text is only shown and the result is kNone. With it, an answer other than
// Yes also gives kNone.
CaseAccess AskReadOnly(TWindow* owner, const std::string& text, const char* caption,
                       bool offer_read_only) {
  if (!offer_read_only) {
    MessageBox(owner, text, caption, kWarning);
    return CaseAccess::kNone;
  }
  return MessageBox(owner, text + " Open it read-only?", caption, kQuestion) == IDYES
             ? CaseAccess::kReadOnly
             : CaseAccess::kNone;
}

}  // namespace

CaseAccess TakeCaseLock(TWindow* owner, const std::filesystem::path& folder,
                        const std::string& number, bool offer_read_only, vx::CaseLock& lock) {
  vx::CaseLockAttempt a = lock.Acquire(folder);
  if (a.outcome == vx::CaseLockOutcome::kDamaged) {
    // Nobody can be named: an older version crashed between creating the
    // lock and writing it. Waiting 12 hours would tell nothing more.
    const std::string damaged = "The lock of case " + number + " is empty or damaged.";
    if (MessageBox(owner,
                   damaged + " A crash of an older version leaves it so. Take the case over?",
                   vx::msg::kCaseInUse, kQuestion) != IDYES)
      return AskReadOnly(owner, damaged, vx::msg::kCaseInUse, offer_read_only);
    // The forced attempt replaces `a`, so the tests below judge the retry and not the first
    // outcome.
    a = lock.Acquire(folder, true);
  }
  if (a.outcome == vx::CaseLockOutcome::kOldForeign) {
    if (MessageBox(
            owner,
            HeldBy(number, a.holder) + " The lock is older than 12 hours. Take the case over?",
            vx::msg::kCaseInUse, kQuestion) == IDYES) {
      a = lock.Acquire(folder, true);
    } else {
      // `a` still carries the holder from the first attempt, which lets the switch below name the
      // host and user in the read-only question.
      a.outcome = vx::CaseLockOutcome::kInUse;
    }
  }
  switch (a.outcome) {
    case vx::CaseLockOutcome::kTaken:
      return CaseAccess::kWrite;
    case vx::CaseLockOutcome::kInUse:
    case vx::CaseLockOutcome::kOldForeign:
      return AskReadOnly(owner, HeldBy(number, a.holder), vx::msg::kCaseInUse, offer_read_only);
    case vx::CaseLockOutcome::kDamaged:  // damaged again after the takeover: hardly
      return AskReadOnly(owner, "The lock of case " + number + " is empty or damaged.",
                         vx::msg::kCaseInUse, offer_read_only);
    case vx::CaseLockOutcome::kError:
      break;
  }
  // kError breaks out to here, where `a.error` supplies the reason shown.
  return AskReadOnly(owner, "The lock of case " + number + " cannot be written (" + a.error + ").",
                     "CASE LOCK ERROR", offer_read_only);
}

std::string CaseInUseSuffix(const std::filesystem::path& folder) {
  const vx::CaseLockInspection found = vx::InspectCaseLock(folder, Now());
  if (found.state != vx::CaseLockState::kInUse && found.state != vx::CaseLockState::kOldForeign)
    return {};
  return "  (open on " + found.holder.host + ")";
}

void ShowReadOnlyCase(TWindow* owner) {
  MessageBox(owner, "This case is open read-only...\nnothing can be saved to it",
             vx::msg::kReadOnlyCase, kWarning);
}

}  // namespace vx::app
