// Parts of vxceph that bring large libraries (Qt's image readers, OpenCV's
// for the landmark suggestion) are modules beside the program, loaded the
// first time a command needs one: the other commands, an import of DICOM
// above all, do not map and relocate those libraries at every start.
#pragma once

#include <string>

namespace vx::cli {

// The value `entry()` of the module `file` (a file name beside vxceph),
// where `entry` is the module's extern "C" function of that name; null,
// with the reason in `why`, when the module or its entry point cannot be
// had. Each module is loaded once and stays.
const void* ModuleEntry(const char* file, const char* entry, std::string& why);

}  // namespace vx::cli
