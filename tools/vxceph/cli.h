// The command registry and the one option parser of vxceph.
//
// Conventions of every command: output lines end in LF; exit 0 on success,
// 1 on bad input (one line on standard error naming the file and the problem),
// 2 on bad usage (a line saying what is wrong and the command's synopsis).
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "casefiles/case_lock.h"

namespace vx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitUsage = 2;

struct OptionSpec {
  std::string name;  // without the leading "--"
  bool takes_value = false;
  // Arguments the value spans ("--field X Y" has 2); they are kept joined
  // by one space. An inline "--name=VALUE" is always one argument.
  int value_count = 1;
  // May be given more than once; every value is kept in order (Args::All).
  bool repeatable = false;
};

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;                  // flags map to ""; the first value
  std::map<std::string, std::vector<std::string>> all_values;  // every value given
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  const std::string* Get(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;
};

struct Command;
using RunFn = int (*)(const Command& self, const Args& args, std::ostream& out, std::ostream& err);

struct Command {
  std::string name;
  std::string synopsis;  // e.g. "measure CASE_DIR STEM"
  std::string help;      // a few lines describing what the command does
  std::vector<OptionSpec> options;
  std::size_t min_positional = 0;
  std::size_t max_positional = 0;
  RunFn run = nullptr;
};

// Registers a command at static initialisation; one per cmd_*.cpp entry.
struct Registrar {
  explicit Registrar(Command command);
};

const std::map<std::string, Command>& Commands();

// Parses argv (after the command name) against the command's options and
// positional counts; "--" ends the options. Returns nullopt with `error` set
// on bad usage. Negative numbers are positional, not options.
std::optional<Args> Parse(const Command& command, const std::vector<std::string>& argv,
                          std::string& error);

// Prints "vxceph NAME: WHY" and the synopsis; returns kExitUsage.
int UsageError(const Command& command, const std::string& why, std::ostream& err);

// Prints "vxceph: MESSAGE" (the message already names the file); returns kExitBadInput.
int InputError(const std::string& message, std::ostream& err);

// Strict decimal integer in [lo, hi]; no leading or trailing junk.
std::optional<long long> ParseInteger(const std::string& text, long long lo, long long hi);

// Takes the case lock of `case_dir` for a command that writes into that case,
// as the program does when it opens the case: a free or stale lock is taken;
// a case open elsewhere fails with "DIR: case in use on HOST by USER since
// TIME" (exit kExitBadInput, nothing written). `only_case_folders`: a folder
// without "patinfo.dat" is no case and needs no lock (outputs of commands
// that may write anywhere). Returns kExitOk while `lock` holds it.
int LockCaseForWriting(const std::string& case_dir, bool only_case_folders, vx::CaseLock& lock,
                       std::ostream& err);

// Joins a folder and a file name with one '/'.
std::string JoinPath(const std::string& folder, const std::string& name);

int Main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vx::cli
