#include "case_list.h"

#include <system_error>

#include "case_access.h"
#include "casefiles/patient_info.h"
#include "casefiles/phase_files.h"

namespace vx::app {

std::vector<CaseFolder> ListCaseFolders(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<CaseFolder> cases;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return cases;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) continue;
    // The bin, the kept versions, the inbox and hidden folders are no cases,
    // whatever they hold (the export skips the same).
    if (!IsCaseFolderName(it->path().filename().string())) continue;
    auto entry = ReadCaseListEntry((it->path() / kPatientInfoFileName).string());
    if (!entry) continue;
    cases.push_back(
        CaseFolder{entry->line + CaseInUseSuffix(it->path()), it->path().filename().string()});
  }
  return cases;
}

std::string FolderOfLine(const std::vector<CaseFolder>& cases, const std::string& line,
                         int occurrence) {
  for (const CaseFolder& c : cases) {
    if (c.line != line) continue;
    if (occurrence == 0) return c.folder;
    --occurrence;
  }
  return {};
}

}  // namespace vx::app
