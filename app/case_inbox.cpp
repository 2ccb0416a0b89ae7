/*
 * Finds a patient's waiting files in the inbox and removes one after its import; file system
 * errors come back as an empty or explanatory string, not as exceptions.
 */
#include "case_inbox.h"

#include <system_error>

#include "dicomnet/dicom_inbox.h"

namespace vx::app {

namespace fs = std::filesystem;

std::string CaseInboxFolder(const fs::path& case_root, const std::string& patient_number) {
  const fs::path folder = case_root / vx::kInboxFolderName / vx::InboxPatientFolder(patient_number);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) return folder.string();
  }
  return {};
}

std::string LeaveInbox(const std::string& imported, const std::string& inbox) {
  std::error_code ec;
  // Compares the directories themselves, not their spelling; a failed comparison leaves the file
  // alone.
  if (inbox.empty() || !fs::equivalent(fs::path(imported).parent_path(), inbox, ec)) return {};
  // A file already gone gives false without an error and counts as done.
  if (fs::remove(imported, ec) || !ec) return {};
  return imported + ": " + ec.message();
}

}  // namespace vx::app
