// The open case's share of the inbox that the DICOM node fills: where Scan
// X-Ray's chooser opens, and an imported object leaving the inbox.
#pragma once

#include <filesystem>
#include <string>

namespace vx::app {

// "inbox/PATIENTNUMBER" below `case_root` when it holds at least one file
// (radiographs received and not filed yet), else "".
std::string CaseInboxFolder(const std::filesystem::path& case_root,
                            const std::string& patient_number);

// Removes `imported` when it lies directly in `inbox` (its copy is in the
// case's "originals" by now). "" when done or nothing to do, else why the
// file stays.
std::string LeaveInbox(const std::string& imported, const std::string& inbox);

}  // namespace vx::app
