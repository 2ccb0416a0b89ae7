// The DICOM storage node that files radiographs sent by a cephalostat or a
// PACS into the inbox of a case root, in the network module
// (network_module.h).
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
#include "network_module.h"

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

}  // namespace

namespace vx::cli::network {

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

}  // namespace vx::cli::network
