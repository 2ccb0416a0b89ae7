// The kept versions of replaced case files: listing them and putting one back.
#include <ostream>
#include <string>

#include "casefiles/case_lock.h"
#include "casefiles/case_save.h"
#include "casefiles/phase_files.h"
#include "cli.h"
#include "mem/file_commit.h"
#include "mem/file_history.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Lists the kept versions of case files and puts one of them back. Both commands accept a file by
// bare name and settle an interrupted save before they touch the history, so they work on a
// finished state. Listing settles the folder just when it is free and takes no lock of its own.
// Restoring first takes the case lock, then prepares the folder and replaces the file, together
// with its partner where the two are saved as a pair.
bool IsBareName(const std::string& name) {
  // Refusing '/', "." and ".." leaves names of entries directly in the case folder: "patinfo.dat"
  // passes, "history/patinfo.dat" does not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int RunHistory(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& dir = args.positional[0];
  const std::string name = args.positional.size() > 1 ? args.positional[1] : "";
  // The count is tested, not the text, because an empty name means all files further down; an
  // explicitly empty FILE is refused instead of listing everything.
  if (args.positional.size() > 1 && !IsBareName(name))
    return vx::cli::UsageError(
        self, "FILE must be a file name of the case folder, not '" + name + "'", err);
  (void)vx::SettleCaseFolderIfFree(dir);
  auto versions = vx::ListHistory(dir, name);
  if (!versions) return vx::cli::InputError(versions.message(), err);
  for (const vx::HistoryVersion& v : *versions)
    out << v.file << '\t' << v.version << '\t' << v.size << '\n';
  return vx::cli::kExitOk;
}

int RunRestore(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& dir = args.positional[0];
  const std::string& name = args.positional[1];
  const std::string& version = args.positional[2];
  if (!IsBareName(name))
    return vx::cli::UsageError(
        self, "FILE must be a file name of the case folder, not '" + name + "'", err);
  // The program may have the case open and would save over the restored
  // file, or restore under a session that reads it.
  vx::CaseLock lock;
  // Passing false demands the lock even in a folder without patinfo.dat, which may be the very
  // file to restore. The lock object is declared outside this statement so that it lives until the
  // restore is done.
  if (int locked = vx::cli::LockCaseForWriting(dir, false, lock, err); locked != vx::cli::kExitOk)
    return locked;
  // Under the case's lock: an interrupted save of it is settled first.
  (void)vx::PrepareCaseFolder(dir);
  // Files saved together go back together: the patient details with their
  // norms, a projected photo with its parameters.
  const vx::CaseRestoreResult r = vx::RestoreCaseFile(dir, name, version);
  if (!r.status.ok()) return vx::cli::InputError(r.status.message(), err);
  if (r.restored.size() > 1) {
    // A pair is reported in one line, such as "patinfo.dat, treatpln.def: version V restored
    // together".
    for (std::size_t i = 0; i < r.restored.size(); ++i) out << (i > 0 ? ", " : "") << r.restored[i];
    out << ": version " << version << " restored together\n";
  } else {
    out << name << ": version " << version << " restored\n";
  }
  // A warning accompanies a restore that succeeded, so it goes to err while the exit status stays
  // 0. The hint about norms is added when FILE is either half of the patient details and norms
  // pair.
  if (!r.warning.empty()) {
    err << "vxceph: " << r.warning;
    if (vx::CasePairPartner(name) == vx::kNormsFileName ||
        vx::CasePairPartner(name) == vx::kPatientInfoFileName)
      err << " (the norms may not match the patient details until the case is saved with Edit "
             "Case)";
    err << "\n";
  }
  return vx::cli::kExitOk;
}

const vx::cli::Registrar kHistory(Command{
    "history",
    "history CASE_DIR [FILE]",
    "Lists the earlier versions of the case files in CASE_DIR/history (of FILE\n"
    "only when given), one 'FILE<TAB>VERSION<TAB>BYTES' line each, oldest first,\n"
    "files by name. Every save that replaces a case file keeps the previous\n"
    "content there; the newest 10 versions of each file are kept.\n",
    {},
    1,
    2,
    RunHistory,
});

// All three arguments are required, so RunRestore can index them without checks.
const vx::cli::Registrar kRestore(Command{
    "restore",
    "restore CASE_DIR FILE VERSION",
    "Puts VERSION (as 'history' lists it) of FILE back in CASE_DIR, replacing\n"
    "the file atomically; the content it replaces is kept in the history too.\n"
    "Files saved together go back together: patinfo.dat with treatpln.def, and\n"
    "a projected photo (STEMd.kel, STEMs.kel) with its parameters (STEMd.dat,\n"
    "STEMs.dat). Refused while the case is open in the program (its lock).\n",
    {},
    3,
    3,
    RunRestore,
});

}  // namespace
