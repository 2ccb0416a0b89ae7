// The lines of the LOAD CASE list and the case folder each line leads to.
//
// The list shows the patient number as read back and printed with "%8ld",
// which is not always the folder's name (a number typed as "007" lists as
// "       7"), so every line keeps the name of the folder it was read from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::app {

struct CaseFolder {
  std::string line;    // "%8ld\t%s" of the patient number and name
  std::string folder;  // name of the case folder below the case root
};

// One entry per subdirectory of `root` whose "patinfo.dat" can be read, in
// directory order; unreadable folders and files of the root are skipped. An
// absent or unreadable root gives an empty list.
std::vector<CaseFolder> ListCaseFolders(const std::filesystem::path& root);

// The folder of the list line `line` that is the `occurrence`-th (from 0) line
// with that exact text in a list sorted as text. Lines are equal only when
// two folders hold the same number and name; they then keep their order in
// `cases`. Empty when no such line exists.
std::string FolderOfLine(const std::vector<CaseFolder>& cases, const std::string& line,
                         int occurrence);

// Whether the list line `line` ("%8ld\t%s") stays shown for what is typed
// into LOAD CASE's Find box: its number begins with `filter`, or its name
// holds it, capitals or not (ASCII letters). White space around `filter`
// is ignored; an empty filter keeps every line.
bool CaseLineMatches(std::string_view line, std::string_view filter);

}  // namespace vx::app
