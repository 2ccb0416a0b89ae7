/*
 * Runs one command of the vxceph tool from its command line. Registrar objects fill a shared
 * registry, and this must have happened before Main looks a command up by its first word or first
 * two words. Parse then sorts the remaining words into options and positional arguments by the
 * command's own option list, and the command's run function supplies the exit code. The error
 * helpers print a message and return the matching exit code, so a caller can report and return in
 * one statement.
 */
#include "cli.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <ostream>

#include "casefiles/text_io.h"

namespace vx::cli {
namespace {

// The map is built on the first call, so a Registrar constructed during static initialisation in
// another source file finds it ready, whatever the order of initialisation.
std::map<std::string, Command>& Registry() {
  static std::map<std::string, Command> registry;
  return registry;
}

// A bare "--" and words with a single dash, such as "-5", are not options, so negative numbers can
// be passed as positional arguments.
bool LooksLikeOption(const std::string& a) {
  if (a.size() < 3 || a[0] != '-' || a[1] != '-') return false;
  return true;
}

void PrintOverview(std::ostream& out) {
  out << "usage: vxceph COMMAND [ARGS...]\n"
         "Command-line companion of Vorantix for batch work and research.\n"
         "Commands:\n";
  for (const auto& [name, command] : Registry()) out << "  " << command.synopsis << "\n";
  out << "Run 'vxceph COMMAND --help' for a command's details, 'vxceph --version' for the "
         "version.\n";
}

}  // namespace

// Null means the option was not given, while a flag without a value yields an empty string. For a
// repeated option this is the first value; All has every one. The pointer is good only while this
// Args and its entry exist.
const std::string* Args::Get(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

Registrar::Registrar(Command command) {
  // The key is copied out before the command is moved from. If a name is registered twice, emplace
  // keeps the first command.
  std::string name = command.name;
  Registry().emplace(name, std::move(command));
}

std::vector<std::string> Args::All(const std::string& name) const {
  auto it = all_values.find(name);
  return it == all_values.end() ? std::vector<std::string>() : it->second;
}

const std::map<std::string, Command>& Commands() { return Registry(); }

// Returns nothing and sets error at the first problem found; the text has no program or command
// name, which UsageError puts in front.
std::optional<Args> Parse(const Command& command, const std::vector<std::string>& argv,
                          std::string& error) {
  Args args;
  bool options_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (!options_done && a == "--") {
      // Only the first "--" is dropped. Everything after it is positional, even a word like
      // "--out" or a second "--".
      options_done = true;
      continue;
    }
    if (!options_done && LooksLikeOption(a)) {
      std::string name = a.substr(2);
      std::string value;
      bool inline_value = false;
      // Splits at the first equals sign, so "--set=a=b" gives the name "set" and the value "a=b".
      // The flag tells an empty inline value, as in "--set=", from none at all.
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inline_value = true;
      }
      const OptionSpec* spec = nullptr;
      for (const auto& o : command.options)
        if (o.name == name) spec = &o;
      if (!spec) {
        error = "unknown option --" + name;
        return std::nullopt;
      }
      if (spec->takes_value && !inline_value) {
        const auto count = static_cast<std::size_t>(spec->value_count);
        // The values would be words i + 1 to i + count. With four words and the option at index 2,
        // one value fits (3 < 4) but two do not (4 >= 4).
        if (i + count >= argv.size()) {
          error = "option --" + name +
                  (count > 1 ? " needs " + std::to_string(count) + " values" : " needs a value");
          return std::nullopt;
        }
        // Several values are joined with single spaces, so "3" and "4" are stored as "3 4". The
        // words are taken as they are, even when they begin with dashes, and i moves past them so
        // that they are not read again.
        for (std::size_t k = 0; k < count; ++k) value += (k ? " " : "") + argv[++i];
      } else if (!spec->takes_value && inline_value) {
        error = "option --" + name + " takes no value";
        return std::nullopt;
      }
      if (args.options.count(name) && !spec->repeatable) {
        error = "option --" + name + " given twice";
        return std::nullopt;
      }
      // On a repeat, emplace leaves the first value in options, while all_values collects each one
      // in command-line order.
      args.options.emplace(name, value);
      args.all_values[name].push_back(value);
      continue;
    }
    args.positional.push_back(a);
  }
  if (args.positional.size() < command.min_positional) {
    error = "too few arguments";
    return std::nullopt;
  }
  if (args.positional.size() > command.max_positional) {
    error = "too many arguments";
    return std::nullopt;
  }
  return args;
}

int UsageError(const Command& command, const std::string& why, std::ostream& err) {
  err << "vxceph " << command.name << ": " << EscapeControlBytes(why) << "\n"
      << "usage: vxceph " << command.synopsis << "\n";
  return kExitUsage;
}

int InputError(const std::string& message, std::ostream& err) {
  // One line, whatever the file names in it hold.
  err << "vxceph: " << EscapeControlBytes(message) << "\n";
  return kExitBadInput;
}

// Accepts an optional sign followed by decimal digits and nothing else, with lo and hi both
// allowed. The digit check comes first because strtoll by itself would skip leading blanks.
std::optional<long long> ParseInteger(const std::string& text, long long lo, long long hi) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  if (i >= text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number. On overflow it returns the nearest limit, which could pass the range test if hi
  // is that large.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0' || v < lo || v > hi) return std::nullopt;
  return v;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder means a relative name; adding the slash would turn it into a path from the
  // root.
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int Main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> rest(argv + 1, argv + argc);
  // The same text serves as an error or as help: without a command it goes to err with the usage
  // exit code, on request to out with success.
  if (rest.empty()) {
    PrintOverview(err);
    return kExitUsage;
  }
  if (rest[0] == "--help" || rest[0] == "-h" || rest[0] == "help") {
    PrintOverview(out);
    return kExitOk;
  }
  if (rest[0] == "--version" && rest.size() == 1) {
    out << "vxceph (Vorantix " << VX_VERSION << ")\n";
    return kExitOk;
  }
  // A one-word name wins; the pair is tried only when the first word alone is unknown. For "pacs
  // echo x", words becomes 2 and only "x" goes to Parse.
  auto it = Registry().find(rest[0]);
  std::size_t words = 1;
  // Families of commands are named by two words ("pacs echo").
  if (it == Registry().end() && rest.size() > 1) {
    it = Registry().find(rest[0] + " " + rest[1]);
    words = 2;
  }
  if (it == Registry().end()) {
    err << "vxceph: unknown command '" << EscapeControlBytes(rest[0]) << "'\n";
    PrintOverview(err);
    return kExitUsage;
  }
  const Command& command = it->second;
  std::vector<std::string> argv_rest(rest.begin() + static_cast<std::ptrdiff_t>(words), rest.end());
  // Help is looked for before parsing, so it works even when required arguments are missing or
  // others are wrong. After "--" the word is an ordinary argument.
  for (const auto& a : argv_rest) {
    if (a == "--") break;
    if (a == "--help") {
      out << "usage: vxceph " << command.synopsis << "\n" << command.help;
      if (!command.help.empty() && command.help.back() != '\n') out << "\n";
      return kExitOk;
    }
  }
  std::string error;
  auto args = Parse(command, argv_rest, error);
  if (!args) return UsageError(command, error, err);
  // Out of memory on a huge but valid input is a refusal, not an abort: every
  // write is atomic, so nothing half-written is left behind.
  try {
    return command.run(command, *args, out, err);
  } catch (const std::bad_alloc&) {
    err << "vxceph " << command.name << ": not enough memory for this input\n";
    return kExitBadInput;
  }
}

}  // namespace vx::cli

#include <filesystem>

namespace vx::cli {

// Returns kExitOk when the command may go on, otherwise the exit code to return after the message
// is printed. The caller supplies the lock, so it outlives this call and can cover the writing
// that follows.
int LockCaseForWriting(const std::string& case_dir, bool only_case_folders, vx::CaseLock& lock,
                       std::ostream& err) {
  const std::string folder = case_dir.empty() ? "." : case_dir;
  std::error_code ec;
  // Here kExitOk comes back without a lock being taken: a folder with no patinfo.dat does not
  // count as a case. The error_code form reports a failed lookup without throwing.
  if (only_case_folders && !std::filesystem::exists(JoinPath(folder, "patinfo.dat"), ec))
    return kExitOk;
  const vx::CaseLockAttempt a = lock.Acquire(folder);
  switch (a.outcome) {
    case vx::CaseLockOutcome::kTaken:
      return kExitOk;
    case vx::CaseLockOutcome::kInUse:
    // Both outcomes refuse and name the holder; the older lock only adds the note about taking it
    // over.
    case vx::CaseLockOutcome::kOldForeign:
      return InputError(folder + ": case in use on " + a.holder.host + " by " + a.holder.user +
                            " since " + vx::FormatLockTime(a.holder.time) +
                            (a.outcome == vx::CaseLockOutcome::kOldForeign
                                 ? " (older than 12 hours: the program can take it over)"
                                 : "") +
                            ", nothing written",
                        err);
    case vx::CaseLockOutcome::kDamaged:
      return InputError(folder + ": case.lock is empty or damaged (a crash of an older version " +
                            "leaves it so): the program can take it over, or delete it if the " +
                            "case is open nowhere, nothing written",
                        err);
    case vx::CaseLockOutcome::kError:
      // Leaves the switch for the last return, which reports the lock's own error text.
      break;
  }
  return InputError(a.error + ", nothing written", err);
}

}  // namespace vx::cli
