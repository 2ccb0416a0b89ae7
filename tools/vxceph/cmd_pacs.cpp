// The practice's PACS from the command line: verify a peer, search its
// studies, retrieve one, and send a traced X-ray and its report back. The
// commands run in the network module (network_module.h).
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "modules.h"
#include "network_module.h"

namespace vx::cli {

// Puts the four pacs commands on the command line while their work is done in a separately loaded
// network module. Each handler passes on a pointer to its own member of NetworkEntry; this
// function fetches the module's entry table, picks that member and calls it with the arguments and
// streams it was given. The module is asked for only when a command runs, so registering the
// commands and their help texts does not need it. When it cannot be loaded, the command ends as an
// input error with the reason.
int RunInNetworkModule(RunFn NetworkEntry::*which, const Command& self, const Args& args,
                       std::ostream& out, std::ostream& err) {
  std::string why;
  const auto* module =
      static_cast<const NetworkEntry*>(ModuleEntry(VX_NETWORK_FILE, kNetworkEntrySymbol, why));
  // The reason is worded to follow a subject, so the two parts join into one sentence: "the DICOM
  // network commands cannot be loaded (...)".
  if (module == nullptr) return InputError("the DICOM network commands " + why, err);
  // which selects a function pointer stored in the table, so a new command needs a new member
  // there and a small handler here. The module's exit code goes back unchanged.
  return (module->*which)(self, args, out, err);
}

}  // namespace vx::cli

namespace {

using vx::cli::Args;
using vx::cli::Command;

// The options every pacs command takes.
std::vector<vx::cli::OptionSpec> PeerOptions(std::vector<vx::cli::OptionSpec> more = {}) {
  // All six take a value, hence true throughout.
  std::vector<vx::cli::OptionSpec> o = {{"root", true},        {"aet", true}, {"timeout", true},
                                        {"certificate", true}, {"key", true}, {"trusted", true}};
  // A command's own options follow the shared six, so pacs find ends up with ten and pacs echo
  // with six.
  o.insert(o.end(), more.begin(), more.end());
  return o;
}

// A constant known at compile time, so it is ready before the registrars below are built at
// program start. The help texts wrap their first part in std::string because two plain literals
// and pointers cannot be joined with +.
constexpr const char* kPeerHelp =
    "PEER is a name from ROOT/pacs-peers.txt (--root, default the current\n"
    "folder) or AET@HOST:PORT. --aet: the calling AE title (default VORANTIX,\n"
    "or the peer's 'calling'); --timeout: seconds for the connection and each\n"
    "message (default 30); --certificate, --key, --trusted: DICOM over TLS\n"
    "(PEM files; --trusted alone for a peer that wants no client certificate).\n";

// This handler and the next three exist because a Command holds a plain function with the fixed
// RunFn arguments, which leaves no room for the member pointer. The choice of member is all that
// differs between them.
int RunEcho(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  return vx::cli::RunInNetworkModule(&vx::cli::NetworkEntry::pacs_echo, self, args, out, err);
}

// The search options are not looked at here; they reach the module inside args as they were typed.
int RunFind(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  return vx::cli::RunInNetworkModule(&vx::cli::NetworkEntry::pacs_find, self, args, out, err);
}

// The study UID and the output folder also go through unchecked, so any test of them belongs to
// the module.
int RunGet(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  return vx::cli::RunInNetworkModule(&vx::cli::NetworkEntry::pacs_get, self, args, out, err);
}

// The defaults for the picture and the report named in the help are not filled in here; the module
// gets only what was typed.
int RunSend(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  return vx::cli::RunInNetworkModule(&vx::cli::NetworkEntry::pacs_send, self, args, out, err);
}

// The name holds a space, so the command is two words on the command line. The counts of 1 stand
// for PEER.
const vx::cli::Registrar kEcho(Command{
    "pacs echo",
    "pacs echo PEER [--root ROOT] [--aet AET] [--timeout S] [TLS options]",
    std::string("Checks a DICOM peer with a C-ECHO. Exit 0 when it answers, 1 with\n"
                "a line saying why not.\n") +
        kPeerHelp,
    PeerOptions(),
    1,
    1,
    RunEcho,
});

// Only PEER is positional. The search terms are options, so any of them can be left out.
const vx::cli::Registrar kFind(Command{
    "pacs find",
    "pacs find PEER [--id ID] [--name PATTERN] [--date YYYYMMDD-YYYYMMDD] [--modality CR,DX,...]",
    std::string("Searches the peer's studies (study root C-FIND) and prints one line\n"
                "per study, by study date, fields separated by tabs: patient id, name,\n"
                "birth date, study date, modalities, description, number of images,\n"
                "study UID. --id: the exact patient id; --name: a name pattern with *\n"
                "and ?, as the PACS stores names (Family^Given); --date: a study date\n"
                "or a range, either end open; --modality: any of these in the study.\n") +
        kPeerHelp,
    PeerOptions({{"id", true}, {"name", true}, {"date", true}, {"modality", true}}),
    1,
    1,
    RunFind,
});

// The counts of 3 stand for PEER, STUDY_UID and OUT_FOLDER; --series is added to the shared
// options.
const vx::cli::Registrar kGet(Command{
    "pacs get",
    "pacs get PEER STUDY_UID OUT_FOLDER [--series UID]",
    std::string("Retrieves a study (or one series of it) into OUT_FOLDER, each object as\n"
                "SOPINSTANCEUID.dcm, by C-GET, or by C-MOVE to this program when the\n"
                "peer's line in the peers file says retrieve=move (it then listens on the\n"
                "peer's move-port, as its calling AE title, while the move runs). Each\n"
                "object is received aside, checked, flushed and renamed: an object\n"
                "broken off leaves nothing. Takes the radiographs the X-ray import reads\n"
                "(Digital X-Ray, Computed Radiography, Secondary Capture). Prints the\n"
                "files and a count; exit 1 when the peer refuses, breaks off or sends\n"
                "nothing (the objects filed before stay, whole).\n") +
        kPeerHelp,
    PeerOptions({{"series", true}}),
    3,
    3,
    RunGet,
});

// PEER, CASE_DIR and STEM are the three positional arguments. Both file options take a value and
// may be left out.
const vx::cli::Registrar kSend(Command{
    "pacs send",
    "pacs send PEER CASE_DIR STEM [--image STEM.bmp] [--report NUMBER-STEM.pdf]",
    std::string("Sends a phase back to the peer: the X-ray with its landmarks and lines as\n"
                "a Secondary Capture image (pixel spacing from the phase's calibration)\n"
                "and the case report as an Encapsulated PDF, in one study: that of the\n"
                "original radiograph when the X-ray came from DICOM (patient and study\n"
                "from CASE_DIR/originals), else the case's own. The pictures are the\n"
                "program's own print-outs: --image, the bitmap Print Image To BMP File\n"
                "wrote (default CASE_DIR/STEM.bmp); --report, the PDF of Print Case\n"
                "(default CASE_DIR/NUMBER-STEM.pdf). Each send is a new series with new\n"
                "instance UIDs; one sent before is named and stays on the PACS. The\n"
                "sends are recorded in CASE_DIR/pacs-sent.txt.\n") +
        kPeerHelp,
    PeerOptions({{"image", true}, {"report", true}}),
    3,
    3,
    RunSend,
});

}  // namespace
