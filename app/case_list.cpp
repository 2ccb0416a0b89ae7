/*
 * Reads the case folders into list lines, finds the folder behind a picked line, and tests lines
 * against the typed filter. The in-use suffix becomes part of the stored line, so FolderOfLine
 * needs the text with its suffix to find a match.
 */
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
    // A failed step ends the listing but keeps the cases read so far.
    if (ec) break;
    std::error_code type_ec;
    // An entry whose type cannot be read counts as no directory and is skipped.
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
    // With two equal lines and `occurrence` 1, the first match lowers it to 0 and the second match
    // returns its folder.
    --occurrence;
  }
  return {};
}

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ContainsNoCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t k = 0;
    while (k < part.size() && Lower(text[at + k]) == Lower(part[k])) ++k;
    if (k == part.size()) return true;
  }
  return false;
}

}  // namespace

bool CaseLineMatches(std::string_view line, std::string_view filter) {
  filter = Trimmed(filter);
  if (filter.empty()) return true;
  // For "       7\tSmith" the number is "7" and the name "Smith", so "7" and "smi" both match.
  // Without a tab the whole line counts as the number. An in-use suffix follows the name and is
  // searched with it.
  const std::size_t tab = line.find('\t');
  const std::string_view number = Trimmed(line.substr(0, tab));
  const std::string_view name =
      tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  return number.substr(0, filter.size()) == filter || ContainsNoCase(name, filter);
}

}  // namespace vx::app
