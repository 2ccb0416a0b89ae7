#include "dicomnet/dicom_receiver.h"

#include <arpa/inet.h>
#include <dcmtk/config/osconfig.h>  // first, as DCMTK asks
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmnet/scpthrd.h>
#include <dcmtk/dcmtls/tlstrans.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "casefiles/text_io.h"  // EscapeControlBytes
#include "dicomnet/dicom_inbox.h"
#include "dicomnet/dicom_node_lock.h"
#include "dicomnet/dicom_tls.h"

namespace vx {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct DicomReceiver::Context {
  DicomReceiverOptions options;
  std::mutex log_mutex;
  std::mutex folder_mutex;  // creating a patient folder and flushing the inbox
  std::atomic<unsigned long> serial{0};
  // Set once by Stop(); the deadline first, so a reader that sees `stopping` sees it.
  std::atomic<Clock::rep> stop_deadline{0};
  std::atomic<bool> stopping{false};

  void Log(const std::string& line) {
    std::lock_guard<std::mutex> hold(log_mutex);
    // Peers choose AE titles and UIDs: one line, whatever they hold.
    if (options.log) options.log(EscapeControlBytes(line));
  }
};

namespace {

// The pool builds its workers with their default constructor: they find the
// running receiver here.
std::atomic<DicomReceiver::Context*> g_running{nullptr};

// Opening read-only is enough for fsync. The close stands first in the return expression so that
// the descriptor is released even when fsync failed.
bool SyncPath(const fs::path& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

// "0x", four digits and the terminator take 7 of the 8 bytes: 0xA900 prints as "0xA900".
std::string Hex(std::uint16_t status) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", status);
  return text;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Spaces around an AE title are padding, not part of it.
bool SameAeTitle(std::string_view a, std::string_view b) { return TrimSpaces(a) == TrimSpaces(b); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A-ABORT from the service provider, reason not specified; A-ASSOCIATE-RJ,
// transient, service provider (presentation), local limit exceeded.
constexpr unsigned char kAbortPdu[] = {0x07, 0, 0, 0, 0, 4, 0, 0, 0x02, 0x00};
constexpr unsigned char kBusyPdu[] = {0x03, 0, 0, 0, 0, 4, 0, 0x02, 0x03, 0x02};
// Far above any real association request (a few KB), and small enough to
// wait for whole in the socket's receive buffer.
constexpr std::size_t kMaxAssociateRequest = std::size_t{64} * 1024;

// What the node grants one connection: the peer's credit of time (see
// DicomReceiverOptions), and the end of its connection when that runs out or
// the node stops. Used by the connection's own thread only.
class Pacing {
 public:
  Pacing(DicomReceiver::Context& context, int fd)
      : context_(context),
        fd_(fd),
        full_(static_cast<double>(std::max(1u, context.options.idle_timeout_seconds))),
        credit_(full_) {}

  // Waits until the socket is readable (or, with `poll_socket` false, one
  // short slice), up to `timeout` seconds when that is not negative. True
  // when the caller may read; also true once the connection was ended here,
  // which the read then finds closed.
  bool Wait(int timeout, bool poll_socket = true) {
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    for (;;) {
      if (ended_) return true;
      const Clock::time_point now = Clock::now();
      credit_ -= Seconds(now - last);
      last = now;
      if (credit_ <= 0) {
        End(bytes_since_answer_ == 0
                ? "silent for " + std::to_string(context_.options.idle_timeout_seconds) + " s"
                : "slower than " + std::to_string(context_.options.min_rate_bytes_per_second) +
                      " bytes/s");
        return true;
      }
      if (context_.stopping) {
        // Nothing of a new message read yet: the peer loses nothing it was told.
        const Clock::time_point deadline{Clock::duration{context_.stop_deadline.load()}};
        if (bytes_since_answer_ == 0 || now >= deadline) {
          End("the node stops");
          return true;
        }
      }
      const double left = timeout < 0 ? 1e9 : timeout - Seconds(now - start);
      if (left <= 0) return false;
      const int slice = static_cast<int>(std::ceil(1000 * std::min({credit_, left, 0.1})));
      int r = 1;
      if (poll_socket) {
        pollfd p{fd_, POLLIN, 0};
        r = ::poll(&p, 1, std::max(1, slice));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, 20)));
      }
      if (r > 0 || (r < 0 && errno != EINTR)) {  // the read tells what it is
        credit_ -= Seconds(Clock::now() - last);
        return true;
      }
    }
  }
  void Received(std::size_t bytes) {
    bytes_since_answer_ += bytes;
    credit_ =
        std::min(full_, credit_ + static_cast<double>(bytes) /
                                      std::max(1u, context_.options.min_rate_bytes_per_second));
  }
  // The node answered: the peer's turn starts with its full credit.
  void Answered() {
    credit_ = full_;
    bytes_since_answer_ = 0;
  }
  // Once an association is under way, an end is an A-ABORT to the peer.
  void SetAssociated() { associated_ = true; }
  void Forget() { fd_ = -1; }  // DCMTK closed the socket
  bool ended() const { return ended_; }
  const std::string& why() const { return why_; }

 private:
  void End(std::string why) {
    ended_ = true;
    why_ = std::move(why);
    if (fd_ < 0) return;
    if (associated_) ::send(fd_, kAbortPdu, sizeof kAbortPdu, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd_, SHUT_RDWR);
  }

  DicomReceiver::Context& context_;
  int fd_;
  const double full_;
  double credit_;
  std::size_t bytes_since_answer_ = 0;
  bool associated_ = false;
  bool ended_ = false;
  std::string why_;
};

// The socket as DCMTK sees it once the association request is in: every
// wait and read goes through the connection's pacing.
class PacedConnection : public DcmTCPConnection {
 public:
  PacedConnection(DcmNativeSocketType socket, Pacing* pacing)
      : DcmTCPConnection(socket), pacing_(pacing) {}
  ~PacedConnection() override { pacing_->Forget(); }

  OFBool networkDataAvailable(int timeout) override {
    return pacing_->Wait(timeout) ? OFTrue : OFFalse;
  }
  ssize_t read(void* buf, size_t nbyte) override {
    // Once ended, nothing more is taken: what the peer sent after that is
    // neither filed nor answered, even where the socket still holds it.
    pacing_->Wait(-1);
    if (pacing_->ended()) return 0;
    const ssize_t n = DcmTCPConnection::read(buf, nbyte);
    if (n > 0) pacing_->Received(static_cast<std::size_t>(n));
    return n;
  }
  ssize_t write(void* buf, size_t nbyte) override {
    if (pacing_->ended()) {
      errno = EPIPE;
      return -1;
    }
    pacing_->Answered();
    return DcmTCPConnection::write(buf, nbyte);
  }
  void close() override {
    Drain();
    pacing_->Forget();
    DcmTCPConnection::close();
  }
  void closeTransportConnection() override {
    Drain();
    pacing_->Forget();
    DcmTCPConnection::closeTransportConnection();
  }

 private:
  // Unread bytes at the close would make it a reset, which may cost the
  // peer the answer and the abort still on their way to it.
  void Drain() {
    if (!pacing_->ended() || getSocket() < 0) return;
    char sink[4096];
    while (::recv(getSocket(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }

  Pacing* pacing_;
};

// Hands DCMTK's network the pacing of the connection being taken over; one
// hand-over at a time (see Receiver::TakeOver).
// A TLS connection whose handshake was done before the hand-over.
class HandshakenTls : public DcmTLSConnection {
 public:
  using DcmTLSConnection::DcmTLSConnection;
  OFCondition serverSideHandshake() override { return EC_Normal; }
};

// How long a TLS peer has for its handshake and its association request,
// read before the hand-over as the plain request is (the pacing cannot see
// into TLS records).
inline constexpr int kTlsRequestSeconds = 10;

// Accepts TLS on `fd` and waits until the association request's PDU is
// decrypted and buffered, within kTlsRequestSeconds; null when the peer
// failed the handshake, stalled or went away.
SSL* AcceptTls(int fd, SSL_CTX* ctx) {
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTlsRequestSeconds);
  const auto wait = [&](int error) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    pollfd p{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  };
  bool ok = SSL_set_fd(ssl, fd) == 1;
  while (ok) {
    const int r = SSL_accept(ssl);
    if (r == 1) break;
    ok = wait(SSL_get_error(ssl, r));
  }
  std::vector<unsigned char> head(kMaxAssociateRequest + 6);
  std::size_t want = 6;
  while (ok) {
    const int n = SSL_peek(ssl, head.data(), static_cast<int>(want));
    if (n > 0 && static_cast<std::size_t>(n) >= want) {
      if (want > 6 || head[0] != 0x01) break;  // all there, or not a request
      const std::size_t length = (std::size_t{head[2]} << 24) | (std::size_t{head[3]} << 16) |
                                 (std::size_t{head[4]} << 8) | head[5];
      if (length > kMaxAssociateRequest) ok = false;
      want = length + 6;
      continue;
    }
    ok = n > 0 ? wait(SSL_ERROR_WANT_READ) : wait(SSL_get_error(ssl, n));
  }
  ::fcntl(fd, F_SETFL, flags);
  if (!ok) {
    SSL_free(ssl);
    return nullptr;
  }
  return ssl;
}

class PacedLayer : public DcmTransportLayer {
 public:
  DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool secure) override {
    if (next_ == nullptr || (secure && ssl_next_ == nullptr)) return nullptr;
    if (secure) {
      next_ = nullptr;
      return new HandshakenTls(socket, std::exchange(ssl_next_, nullptr));
    }
    return new PacedConnection(socket, std::exchange(next_, nullptr));
  }
  Pacing* next_ = nullptr;
  SSL* ssl_next_ = nullptr;              // the TLS session of the connection being handed over
  DcmTLSTransportLayer* tls_ = nullptr;  // DICOM over TLS when set
};

// One association, from its request to its end.
class InboxScp : public DcmThreadSCP {
 public:
  InboxScp(DicomReceiver::Context* context, Pacing* pacing, std::string ip)
      : context_(context), pacing_(pacing), ip_(std::move(ip)) {}

 protected:
  OFBool checkCalledAETitleAccepted(const OFString& called) override {
    if (SameAeTitle(called.c_str(), context_->options.ae_title)) return OFTrue;
    context_->Log("association " + Peer() + " refused: called AE title '" + called.c_str() +
                  "' is not " + context_->options.ae_title);
    logged_ = true;
    return OFFalse;
  }

  OFBool checkCallingAETitleAccepted(const OFString& calling) override {
    const std::vector<std::string>& allowed = context_->options.allowed_callers;
    if (allowed.empty()) return OFTrue;
    for (const std::string& a : allowed)
      if (SameAeTitle(a, calling.c_str())) return OFTrue;
    context_->Log("association " + Peer() + " refused: calling AE title not allowed");
    logged_ = true;
    return OFFalse;
  }

  void notifyAssociationAcknowledge() override {
    accepted_ = true;
    stored_ = refused_ = echoes_ = 0;
  }

  void notifyAbortRequest() override { aborted_ = true; }
  void notifyDIMSEError(const OFCondition&) override {}

  void notifyAssociationTermination() override {
    if (logged_) return;
    logged_ = true;
    if (!accepted_) {
      context_->Log("association " + Peer() + " refused: " +
                    (pacing_->ended() ? pacing_->why() : "no common presentation context"));
      return;
    }
    const std::string how = pacing_->ended() ? " aborted (" + pacing_->why() + "): "
                            : aborted_       ? " aborted: "
                                             : " ended: ";
    context_->Log("association " + Peer() + how + std::to_string(stored_) + " stored, " +
                  std::to_string(refused_) + " refused, " + std::to_string(echoes_) + " echoes");
  }

  // Only echo and store are handled here, so that they can be counted and filed; other commands
  // get the base class's treatment.
  OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                    const DcmPresentationContextInfo& info) override {
    if (message->CommandField == DIMSE_C_ECHO_RQ) {
      ++echoes_;
      return handleECHORequest(message->msg.CEchoRQ, info.presentationContextID);
    }
    if (message->CommandField == DIMSE_C_STORE_RQ)
      return Store(message->msg.CStoreRQ, info.presentationContextID);
    return DcmThreadSCP::handleIncomingCommand(message, info);
  }

 private:
  std::string Peer() const { return std::string(getPeerAETitle().c_str()) + "@" + ip_; }

  // Returns the outcome of sending the response, not an error for the refusal itself, so one bad
  // object need not end the association. A part that cannot be removed is left for the sweep at
  // the start of a later Run.
  OFCondition Refuse(T_ASC_PresentationContextID pres, T_DIMSE_C_StoreRQ& request,
                     const fs::path& part, std::uint16_t status, const std::string& why) {
    std::error_code ec;
    fs::remove(part, ec);
    ++refused_;
    context_->Log("refused " + std::string(request.AffectedSOPInstanceUID) + " from " + Peer() +
                  ": " + why + " (status " + Hex(status) + ")");
    return sendSTOREResponse(pres, request, status);
  }

  OFCondition Store(T_DIMSE_C_StoreRQ& request, T_ASC_PresentationContextID pres) {
    const fs::path& root = context_->options.root;
    const fs::path inbox = root / kInboxFolderName;
    const fs::path incoming = inbox / kInboxIncomingFolderName;
    std::error_code ec;
    fs::create_directories(incoming, ec);
    // pid and a serial of this process: no two associations share a part.
    const fs::path part = incoming / (std::to_string(::getpid()) + "-" +
                                      std::to_string(++context_->serial) + ".part");

    const OFCondition received = receiveSTORERequest(request, pres, part.c_str());
    if (received.bad()) {
      fs::remove(part, ec);
      ++refused_;
      context_->Log("lost " + std::string(request.AffectedSOPInstanceUID) + " from " + Peer() +
                    ": " + (pacing_->ended() ? pacing_->why() : received.text()));
      return received;
    }
    InboxObject object;
    InboxRefusal refusal;
    if (!CheckReceivedObject(part, request.AffectedSOPClassUID, request.AffectedSOPInstanceUID,
                             object, refusal))
      return Refuse(pres, request, part, refusal.status, refusal.reason);

    // On disk before the rename and the success answer: a sender may delete
    // its copy once it hears success. A new patient folder is an entry of
    // the inbox, flushed with it.
    const fs::path target = InboxObjectPath(root, object.patient_id, object.sop_instance_uid);
    int unflushed = 0;
    {
      // One at a time, so that a second object for the same new patient
      // waits until the folder's entry is flushed.
      std::lock_guard<std::mutex> hold(context_->folder_mutex);
      if (fs::create_directories(target.parent_path(), ec) && !SyncPath(inbox, true))
        unflushed = errno;
    }
    if (unflushed != 0)
      return Refuse(pres, request, part, kStatusOutOfResources,
                    "cannot flush " + inbox.string() + ": " + std::strerror(unflushed));
    const bool again = fs::exists(target, ec);
    if (!SyncPath(part, false) || ::rename(part.c_str(), target.c_str()) != 0)
      return Refuse(pres, request, part, kStatusOutOfResources,
                    "cannot file it as " + target.string() + ": " + std::strerror(errno));
    SyncPath(target.parent_path(), true);
    ++stored_;
    const std::uintmax_t bytes = fs::file_size(target, ec);
    context_->Log("stored " + fs::relative(target, root, ec).string() + " (" +
                  std::to_string(bytes) + " bytes) from " + Peer() +
                  (again ? ", replacing an earlier copy" : ""));
    return sendSTOREResponse(pres, request, STATUS_Success);
  }

  DicomReceiver::Context* context_;
  Pacing* pacing_;
  std::string ip_;
  bool accepted_ = false;
  bool aborted_ = false;
  bool logged_ = false;
  unsigned stored_ = 0, refused_ = 0, echoes_ = 0;
};

// The listening side: one thread takes connections; each connection then has
// a thread of its own, which waits for the association request whole before
// DCMTK reads it, so no peer can hold up the listener or another peer.
class Receiver {
 public:
  Receiver(DicomReceiver::Context& context, T_ASC_Network* net, DcmSharedSCPConfig config,
           DcmTLSTransportLayer* tls)
      : context_(context), net_(net), config_(std::move(config)) {
    layer_.tls_ = tls;
    ASC_setTransportLayer(net_, &layer_, 0);
  }

  void Listen(const std::atomic<bool>& stop) {
    const int listener = DUL_networkSocket(net_->network);
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    while (!stop) {
      Reap(false);
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors or memory: the connection stays queued; try again soon.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      char ip[INET_ADDRSTRLEN] = "?";
      ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
      Admit(fd, ip);
    }
    // No new connection waits in the backlog while the others end; DCMTK
    // closes the socket with the network.
    ::shutdown(listener, SHUT_RDWR);
    Reap(true);
  }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void Admit(int fd, const std::string& ip) {
    std::lock_guard<std::mutex> hold(mutex_);
    unsigned& from_peer = per_peer_[ip];
    if (total_ >= context_.options.max_associations ||
        from_peer >= context_.options.max_associations_per_peer) {
      const bool peer_full = from_peer >= context_.options.max_associations_per_peer;
      if (from_peer == 0) per_peer_.erase(ip);
      RefuseBusy(fd);
      context_.Log("connection from " + ip + " refused: " +
                   (peer_full ? std::to_string(context_.options.max_associations_per_peer) +
                                    " associations from that address already"
                              : std::to_string(context_.options.max_associations) +
                                    " associations already"));
      return;
    }
    workers_.emplace_back();
    Worker& w = workers_.back();
    try {
      w.thread = std::thread([this, fd, ip, &w] {
        Serve(fd, ip);
        std::lock_guard<std::mutex> release(mutex_);
        if (--per_peer_[ip] == 0) per_peer_.erase(ip);
        --total_;
        w.done = true;
      });
    } catch (const std::system_error& e) {
      workers_.pop_back();
      if (from_peer == 0) per_peer_.erase(ip);
      RefuseBusy(fd);
      context_.Log("connection from " + ip + " refused: no thread for it (" + e.what() + ")");
      return;
    }
    ++from_peer;
    ++total_;
  }

  // Joins the finished workers, or all of them.
  void Reap(bool all) {
    for (;;) {
      std::list<Worker>::iterator finished;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        finished = std::find_if(workers_.begin(), workers_.end(),
                                [all](const Worker& w) { return all || w.done; });
        if (finished == workers_.end()) return;
      }
      finished->thread.join();
      std::lock_guard<std::mutex> hold(mutex_);
      workers_.erase(finished);
    }
  }

  // A reject before the request is read: the peer hears "busy" at once, and
  // what it sent so far is read off so that the close is no reset.
  static void RefuseBusy(int fd) {
    ::send(fd, kBusyPdu, sizeof kBusyPdu, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
  }

  void Serve(int fd, const std::string& ip) {
    Pacing pacing(context_, fd);
    SSL* ssl = nullptr;
    if (layer_.tls_ != nullptr) {
      ssl = AcceptTls(fd, layer_.tls_->getNativeHandle());
      if (ssl == nullptr) {
        context_.Log("connection from " + ip + " dropped: no TLS handshake and association " +
                     "request within " + std::to_string(kTlsRequestSeconds) + " s");
        ::close(fd);
        return;
      }
    } else if (!AwaitRequest(fd, ip, pacing)) {
      if (pacing.ended())
        context_.Log("connection from " + ip + " dropped: " + pacing.why() +
                     " before an association request");
      ::close(fd);
      return;
    }
    if (context_.stopping) {
      if (ssl != nullptr) {
        SSL_free(ssl);
        ::close(fd);
        context_.Log("connection from " + ip + " refused: the node stops");
        return;
      }
      RefuseBusy(fd);
      context_.Log("connection from " + ip + " refused: the node stops");
      return;
    }
    T_ASC_Association* assoc = TakeOver(fd, pacing, ssl);
    if (assoc == nullptr) return;
    pacing.SetAssociated();
    InboxScp scp(&context_, &pacing, ip);
    scp.setSharedConfig(config_);
    scp.run(assoc);  // negotiates, serves, drops and frees the association
  }

  // Until the whole first PDU lies in the socket's receive buffer, read with
  // MSG_PEEK only, so that DCMTK then reads it without waiting. False when the
  // peer went away, was too slow or too long, or the node stops.
  bool AwaitRequest(int fd, const std::string& ip, Pacing& pacing) {
    const int buffer = 4 * kMaxAssociateRequest;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    std::vector<unsigned char> head(kMaxAssociateRequest + 6);
    std::size_t seen = 0, want = 6;
    for (;;) {
      pacing.Wait(-1, seen == 0);
      if (pacing.ended()) return false;
      const ssize_t n = ::recv(fd, head.data(), want, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      const auto got = static_cast<std::size_t>(n);
      if (got > seen) pacing.Received(got - seen);
      seen = got;
      if (seen >= 6 && want == 6) {
        // Not a request: DCMTK answers it as its state machine says.
        if (head[0] != 0x01) return true;
        const std::size_t length = (std::size_t{head[2]} << 24) | (std::size_t{head[3]} << 16) |
                                   (std::size_t{head[4]} << 8) | head[5];
        if (length > kMaxAssociateRequest) {
          context_.Log("connection from " + ip + " dropped: an association request of " +
                       std::to_string(length) + " bytes");
          return false;
        }
        want = length + 6;
      }
      if (seen >= want) return true;
    }
  }

  // DCMTK's network takes the socket through its hook for sockets accepted
  // elsewhere: a process-wide setting, hence one hand-over at a time; each
  // is quick, as the request is already there.
  T_ASC_Association* TakeOver(int fd, Pacing& pacing, SSL* ssl) {
    std::lock_guard<std::mutex> hold(takeover_mutex_);
    layer_.next_ = &pacing;
    layer_.ssl_next_ = ssl;
    dcmExternalSocketHandle.set(fd);
    T_ASC_Association* assoc = nullptr;
    const OFCondition cond =
        ASC_receiveAssociation(net_, &assoc, config_->getMaxReceivePDULength(), nullptr, nullptr,
                               layer_.tls_ != nullptr ? OFTrue : OFFalse, DUL_NOBLOCK,
                               static_cast<int>(config_->getACSETimeout()));
    dcmExternalSocketHandle.set(-1);
    const bool taken = layer_.next_ == nullptr;  // the connection now owns the socket
    layer_.next_ = nullptr;
    if (layer_.ssl_next_ != nullptr) SSL_free(std::exchange(layer_.ssl_next_, nullptr));
    if (cond.good()) return assoc;
    if (assoc != nullptr) {
      ASC_dropAssociation(assoc);
      ASC_destroyAssociation(&assoc);
    }
    if (!taken) ::close(fd);
    return nullptr;
  }

  DicomReceiver::Context& context_;
  T_ASC_Network* net_;
  DcmSharedSCPConfig config_;
  PacedLayer layer_;
  std::mutex takeover_mutex_;
  std::mutex mutex_;  // guards what follows
  std::list<Worker> workers_;
  std::map<std::string, unsigned> per_peer_;
  unsigned total_ = 0;
};

}  // namespace

DicomReceiver::DicomReceiver(DicomReceiverOptions options) : context_(std::make_unique<Context>()) {
  context_->options = std::move(options);
}

// Defined here because unique_ptr needs the complete Context to delete it, and the header only
// declares that type.
DicomReceiver::~DicomReceiver() = default;

void DicomReceiver::Stop() {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(context_->options.stop_grace_seconds);
  Clock::rep none = 0;
  context_->stop_deadline.compare_exchange_strong(none, deadline.time_since_epoch().count());
  context_->stopping = true;
  stop_ = true;
}

Status DicomReceiver::Run() {
  const DicomReceiverOptions& o = context_->options;
  std::error_code ec;
  const fs::path inbox = o.root / kInboxFolderName;
  const fs::path incoming = inbox / kInboxIncomingFolderName;
  fs::create_directories(incoming, ec);
  if (ec) return Status::Error(incoming.string() + ": " + ec.message());
  Result<DicomNodeLock> lock = DicomNodeLock::Take(inbox);
  if (!lock.ok()) return lock.status();
  // Parts left by a node that was killed mid-object were never answered with
  // success: their senders send them again. Only the lock's holder may say so.
  for (fs::directory_iterator it(incoming, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".part") fs::remove(it->path(), ec);

  Context* none = nullptr;
  if (!g_running.compare_exchange_strong(none, context_.get()))
    return Status::Error("another DICOM receiver runs in this process");
  // The toolkit as packaged leaves Nagle's algorithm on unless this says
  // otherwise; with it, every object waits for a delayed acknowledgement
  // (about 40 ms), which caps a 6 MB radiograph near 100 MB/s on loopback.
  // The toolkit reads it for each connection; a value set by the user stays.
  ::setenv("TCP_NODELAY", "1", 0);
  dcmDisableGethostbyaddr.set(OFTrue);

  DcmSCPConfig cfg;
  cfg.setPort(o.port);
  cfg.setAETitle(o.ae_title.c_str());
  cfg.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
  cfg.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  // A backstop only: the pacing ends a silent peer first.
  cfg.setDIMSETimeout(o.idle_timeout_seconds + 5);
  cfg.setACSETimeout(30);
  cfg.setHostLookupEnabled(OFFalse);
  OFList<OFString> echo_syntaxes;
  echo_syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
  echo_syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
  echo_syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
  cfg.addPresentationContext(UID_VerificationSOPClass, echo_syntaxes);
  OFList<OFString> syntaxes;
  for (const std::string& s : AcceptedTransferSyntaxes()) syntaxes.push_back(s.c_str());
  for (const std::string& c : AcceptedStorageClasses())
    cfg.addPresentationContext(c.c_str(), syntaxes);
  // Over TLS the handshake replaces the plain connection; the pacing of
  // reads is then the toolkit's own timeout.
  std::unique_ptr<DcmTLSTransportLayer> tls;
  if (o.tls.enabled()) {
    auto layer = MakeTlsLayer(o.tls, TlsRole::kServer, o.require_client_certificate);
    if (!layer) {
      g_running = nullptr;
      return Status::Error(layer.message());
    }
    tls = std::move(layer.value());
  }

  T_ASC_Network* net = nullptr;
  dcmExternalSocketHandle.set(-1);  // DCMTK makes its listening socket only without one
  const OFCondition opened = ASC_initializeNetwork(NET_ACCEPTOR, o.port, 30, &net);
  if (opened.bad()) {
    g_running = nullptr;
    return Status::Error("port " + std::to_string(o.port) + ": " + opened.text());
  }
  {
    Receiver receiver(*context_, net, DcmSharedSCPConfig(cfg), tls.get());
    receiver.Listen(stop_);
  }
  ASC_dropNetwork(&net);
  g_running = nullptr;
  return Status::Ok();
}

}  // namespace vx
