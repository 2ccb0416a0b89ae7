/*
 * Looks phases up in the kPhases table and builds, rewrites or classifies names. The
 * five-character stem links the functions: suffixes start at index 5, and the window title depends
 * on the stem's last character.
 */
#include "casefiles/phase_files.h"

#include <cstring>

namespace vx {

const PhaseInfo* FindPhaseByStem(std::string_view stem) {
  // The whole stem must match, so "intr3.kel" finds nothing.
  for (const auto& p : kPhases)
    if (stem == p.stem) return &p;
  return nullptr;
}

const PhaseInfo* FindPhaseByButton(int button_id) {
  for (const auto& p : kPhases)
    if (p.button_id == button_id) return &p;
  return nullptr;
}

std::string PhaseFileName(std::string_view stem, std::string_view suffix) {
  std::string name(stem);
  name.append(suffix);
  return name;
}

bool SetPhaseSuffix(char* name, const char* suffix) {
  if (name == nullptr || suffix == nullptr) return false;
  // A shorter name would keep its old terminator before index 5, hiding the suffix written behind
  // it.
  if (::strnlen(name, kPhaseStemLength) < kPhaseStemLength) return false;
  std::size_t n = std::strlen(suffix);
  // The 1 counts the terminator, so a suffix can have at most 250 characters.
  if (kPhaseStemLength + n + 1 > kPhaseFileNameSize) return false;
  std::memcpy(name + kPhaseStemLength, suffix, n + 1);
  return true;
}

bool SetPhaseSuffix(std::string& name, std::string_view suffix) {
  if (name.size() < kPhaseStemLength) return false;
  if (kPhaseStemLength + suffix.size() + 1 > kPhaseFileNameSize) return false;
  name.resize(kPhaseStemLength);
  name.append(suffix);
  return true;
}

std::string ImageWindowTitle(std::string_view phase_file_name) {
  char c = phase_file_name.size() > 4 ? phase_file_name[4] : ' ';
  if (c == 't') return "Image: Pre-Treatment Phase";
  if (c == 'l') return "Image: Final Phase";
  std::string title = "Image: Intermediate Phase #";
  title.push_back(c);
  return title;
}

bool IsCaseFolderName(std::string_view name) {
  // The empty test comes first because front() on an empty view is undefined.
  return !name.empty() && name.front() != '.' && name != kHistoryFolderName &&
         name != kBinFolderName && name != kInboxFolderName && name != kAnalysesFolderName;
}

}  // namespace vx
