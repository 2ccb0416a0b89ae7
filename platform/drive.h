// The current drive and its case root, and starting the notes editor.
//
// The drive root stands for the root of the current drive: the user's home
// folder, or the folder given with `--drive DIR`. The case root "\vorantix" is
// its folder `vorantix`. The process's current directory is the open case's
// folder, and case files are opened by bare name.
#pragma once

#include <filesystem>
#include <string>

namespace vx::platform {

const std::filesystem::path& DriveRoot();
void SetDriveRoot(const std::filesystem::path& root);  // made absolute
std::filesystem::path CaseRoot();                      // DriveRoot() / "vorantix"
// The current directory relative to the drive root, '/' separated, starting
// with '/' ("/vorantix/1042"); the absolute path when outside the drive.
std::string CurrentDirOnDrive();
// Makes `dir` the current directory; false (unchanged) if it cannot.
bool ChangeDir(const std::filesystem::path& dir);

// Opens `file` (absolute path) in the desktop's text editor, without a shell,
// creating it empty first when it does not exist. Failures are not reported.
// In script mode nothing starts; the log shows "EXEC xdg-open PATH".
void OpenInTextEditor(const std::filesystem::path& file);
// Opens a read-only copy of `file` (absolute path, which must exist) in the
// editor, so that nothing typed there reaches the original: a file of the
// same name, mode 0444, in a fresh folder of the system's temporary folder.
// False when the copy cannot be made. Script mode logs as above, naming the copy.
bool OpenCopyInTextEditor(const std::filesystem::path& file);

}  // namespace vx::platform
