// The DICOM storage node that files radiographs sent by a cephalostat or a
// PACS into the inbox of a case root; it runs in the network module
// (network_module.h).
#include <ostream>
#include <string>

#include "cli.h"
#include "network_module.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// Declares the command line of the DICOM storage node and forwards each run to the network module.
// The option parser checks the arguments against the table in kDicomReceive first, then
// RunDicomReceive names the module entry to run and passes on the command, the parsed arguments
// and both streams. No state is kept here, and the node's work is done behind that one call. The
// command itself goes along so that the other side can report bad usage with the right name and
// synopsis.
int RunDicomReceive(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  // The status is returned unchanged, so the module's entry has to follow the exit codes shared by
  // the commands: 0, 1 for bad input, 2 for bad usage.
  return vx::cli::RunInNetworkModule(&vx::cli::NetworkEntry::dicom_receive, self, args, out, err);
}

// The table states just which options exist and whether they take a value. OptionSpec has no field
// for a default or a range, so the defaults in the synopsis, such as 11112 for the port, are text
// here and must be kept in step with the code that reads the options. "allow" is not repeatable,
// which is why several titles share one comma-separated value. The last entry is a flag and is
// tested by presence.
const vx::cli::Registrar kDicomReceive(Command{
    "dicom-receive",
    "dicom-receive ROOT [--port 11112] [--aet VORANTIX] [--allow AET,...] [--max-associations 32]\n"
    "    [--max-per-peer 4] [--idle-timeout 60] [--min-rate 1024] [--stop-grace 4]\n"
    "    [--certificate PEM --key PEM --trusted PEM [--require-client-certificate]]",
    "Runs a DICOM storage node for the case root ROOT until SIGTERM or SIGINT.\n"
    "Answers C-ECHO; takes C-STORE of Digital X-Ray, Computed Radiography and\n"
    "Secondary Capture images, uncompressed or compressed as the X-ray import\n"
    "decodes them (JPEG baseline, extended, lossless; JPEG-LS; RLE; JPEG 2000),\n"
    "in several associations at once. Each object is checked (valid SOP instance\n"
    "UID matching the request, one patient ID, an image whose pixel data is\n"
    "complete), written to disk and renamed into\n"
    "ROOT/inbox/PATIENTID/SOPINSTANCEUID.dcm before success is answered;\n"
    "PATIENTID is the patient id when it is letters and digits only, else id-\n"
    "and a hash of it. An object sent again replaces its copy. A refused object\n"
    "gets a failure status and leaves nothing behind.\n"
    "--port: TCP port (all interfaces); --aet: this node's AE title, the only\n"
    "called AE title answered; --allow: calling AE titles let in (others are\n"
    "refused), comma-separated. Spaces around AE titles do not count.\n"
    "--max-associations: connections at once; --max-per-peer: connections at\n"
    "once from one IP address (more are refused as busy); --idle-timeout: seconds\n"
    "a peer may stay silent while the node waits for it; --min-rate: bytes a\n"
    "second a peer must keep up (a slower one is aborted after about the idle\n"
    "timeout); --stop-grace: seconds a message already coming in may take after\n"
    "SIGTERM.\n"
    "--certificate, --key, --trusted: DICOM over TLS with this node's\n"
    "certificate and key and the authorities trusted (a PEM file or folder);\n"
    "--require-client-certificate: a peer without a certificate signed by a\n"
    "trusted authority is refused at the handshake.\n"
    "One node at a time per ROOT: a second one refuses to start, naming the\n"
    "first one's host and pid (ROOT/inbox/.node.lock).\n"
    "Prints one line per association and per object. On SIGTERM it takes no new\n"
    "connection, aborts the associations that wait for their peer, lets an\n"
    "object coming in finish within the grace, then exits 0; exit 1 when the\n"
    "port cannot be opened, the inbox cannot be made or another node serves\n"
    "ROOT.\n",
    {{"port", true},
     {"aet", true},
     {"allow", true},
     {"max-associations", true},
     {"max-per-peer", true},
     {"idle-timeout", true},
     {"min-rate", true},
     {"stop-grace", true},
     {"certificate", true},
     {"key", true},
     {"trusted", true},
     {"require-client-certificate", false}},
    1,
    1,
    RunDicomReceive,
});

}  // namespace
