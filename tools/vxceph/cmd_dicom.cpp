// The DICOM storage node that files radiographs sent by a cephalostat or a
// PACS into the inbox of a case root.
#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/oflog/oflog.h>
#include <pthread.h>
#include <signal.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "dicomnet/dicom_receiver.h"

namespace {

using vx::cli::Args;
using vx::cli::Command;

// An application entity title: 1 to 16 characters, printable, no backslash
// (the value separator). Spaces around it are padding and dropped.
std::optional<std::string> AeTitle(std::string t) {
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty() || t.size() > 16) return std::nullopt;
  for (char c : t)
    if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
  return t;
}

int RunDicomReceive(const Command& self, const Args& args, std::ostream& out, std::ostream& err) {
  vx::DicomReceiverOptions options;
  options.root = args.positional[0];
  if (const std::string* port = args.Get("port")) {
    auto p = vx::cli::ParseInteger(*port, 1, 65535);
    if (!p) return vx::cli::UsageError(self, "--port must be a TCP port from 1 to 65535", err);
    options.port = static_cast<std::uint16_t>(*p);
  }
  if (const std::string* aet = args.Get("aet")) {
    const std::optional<std::string> title = AeTitle(*aet);
    if (!title) return vx::cli::UsageError(self, "--aet '" + *aet + "' is no AE title", err);
    options.ae_title = *title;
  }
  if (const std::string* allow = args.Get("allow")) {
    std::istringstream list(*allow);
    for (std::string aet; std::getline(list, aet, ',');) {
      const std::optional<std::string> title = AeTitle(aet);
      if (!title)
        return vx::cli::UsageError(self, "--allow holds '" + aet + "', which is no AE title", err);
      options.allowed_callers.push_back(*title);
    }
    if (options.allowed_callers.empty())
      return vx::cli::UsageError(self, "--allow needs at least one AE title", err);
  }
  // Limits; the defaults suit a clinic, tests shorten them.
  struct Limit {
    const char* name;
    long long lo, hi;
    unsigned* value;
  } limits[] = {
      {"max-associations", 1, 1000, &options.max_associations},
      {"max-per-peer", 1, 1000, &options.max_associations_per_peer},
      {"idle-timeout", 1, 3600, &options.idle_timeout_seconds},
      {"min-rate", 1, 1 << 30, &options.min_rate_bytes_per_second},
      {"stop-grace", 0, 60, &options.stop_grace_seconds},
  };
  for (const Limit& l : limits) {
    if (const std::string* text = args.Get(l.name)) {
      auto v = vx::cli::ParseInteger(*text, l.lo, l.hi);
      if (!v)
        return vx::cli::UsageError(self,
                                   std::string("--") + l.name + " must be a whole number from " +
                                       std::to_string(l.lo) + " to " + std::to_string(l.hi),
                                   err);
      *l.value = static_cast<unsigned>(*v);
    }
  }
  if (const std::string* c = args.Get("certificate")) options.tls.certificate = *c;
  if (const std::string* k = args.Get("key")) options.tls.key = *k;
  if (const std::string* t = args.Get("trusted")) options.tls.trusted = *t;
  options.require_client_certificate = args.Has("require-client-certificate");
  const bool any_tls = !options.tls.certificate.empty() || !options.tls.key.empty() ||
                       !options.tls.trusted.empty() || options.require_client_certificate;
  if (any_tls &&
      (options.tls.certificate.empty() || options.tls.key.empty() || options.tls.trusted.empty()))
    return vx::cli::UsageError(self, "TLS needs --certificate, --key and --trusted", err);
  options.log = [&out](const std::string& line) { out << line << '\n' << std::flush; };

  // The toolkit's own chatter stays out of the log; its warnings and errors
  // still reach standard error.
  OFLog::configure(OFLogger::WARN_LOG_LEVEL);
  // A peer that drops its connection must not end the node with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  // SIGTERM and SIGINT go to one thread that asks the node to stop; blocked
  // before the receiving threads start, so they inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  vx::DicomReceiver receiver(options);
  struct Waiter {
    vx::DicomReceiver* receiver;
    sigset_t* signals;
    std::ostream* out;
    volatile bool finished = false;
  } waiter{&receiver, &stop_signals, &out};
  pthread_t thread;
  pthread_create(
      &thread, nullptr,
      [](void* p) -> void* {
        auto* w = static_cast<Waiter*>(p);
        int signal_number = 0;
        sigwait(w->signals, &signal_number);
        if (!w->finished) {
          *w->out << "stopping: what is coming in may finish (signal " << signal_number << ")\n"
                  << std::flush;
          w->receiver->Stop();
        }
        return nullptr;
      },
      &waiter);

  out << "listening on port " << options.port << (options.tls.enabled() ? " (TLS)" : "") << " as "
      << options.ae_title << ", filing into " << (options.root / "inbox").string() << "\n"
      << std::flush;
  const vx::Status ran = receiver.Run();
  waiter.finished = true;
  pthread_kill(thread, SIGTERM);  // wakes the waiter if no signal came
  pthread_join(thread, nullptr);
  if (!ran) return vx::cli::InputError(ran.message(), err);
  out << "stopped\n" << std::flush;
  return vx::cli::kExitOk;
}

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
