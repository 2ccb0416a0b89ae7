// A real PACS for the tests: Debian's Orthanc, started on the loopback
// address with a configuration written here (its own DICOM and HTTP ports,
// AE title, storage in the test's folder, no plugins), stopped at the end.
// The package's own service is never used. A machine without Orthanc fails
// the test: the set-up script installs it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "support/free_port.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace vx::test {

inline constexpr const char* kOrthancBinary = "/usr/sbin/Orthanc";
// Written as the server's own title and also used by address(). DicomCheckCalledAet is on, so a
// peer has to call exactly this title.
inline constexpr const char* kOrthancAet = "ORTHANC";

// Every failure before a full header has arrived gives status 0 and an empty body, so callers need
// no separate error path.
struct HttpReply {
  int status = 0;  // 0: no answer
  std::string body;
};

// One HTTP/1.0 GET on the loopback address (Orthanc's REST API).
inline HttpReply HttpGet(int port, const std::string& path) {
  HttpReply reply;
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return reply;
  // Limits each recv to 10 seconds, so a server that accepts the connection but stays silent
  // cannot hang the test. The limit is per call, not for the whole reply.
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return reply;
  }
  // HTTP/1.0 without keep-alive lets the end of the stream mark the end of the body. The path goes
  // in as given, so it must already be URL-escaped.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a closed connection into an error return; a SIGPIPE would end the whole
  // test process.
  if (::send(s, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    ::close(s);
    return reply;
  }
  std::string all;
  char buf[65536];
  // Ends at 0 (the server closed) or -1 (timeout or error); what came until then is parsed below.
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  const std::size_t end = all.find("\r\n\r\n");
  // Holds for an empty reply too: comparing from position 0 of an empty string is allowed and
  // gives a mismatch.
  if (all.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return reply;
  // In "HTTP/1.1 200 OK" the first space is at 8, so atoi starts at 9 and stops at the next space:
  // 200.
  reply.status = std::atoi(all.c_str() + all.find(' ') + 1);
  reply.body = all.substr(end + 4);
  return reply;
}

// File paths copied unescaped into the JSON configuration, so they must hold no quote or
// backslash.
struct OrthancTls {
  std::string certificate, key, trusted;
  bool require_client_certificate = false;
};

// The constructor picks the ports, writes the configuration and starts the process, but does not
// wait for it; call WaitReady() before sending anything. The destructor stops the process.
class OrthancServer {
 public:
  // `modalities`: JSON members of "DicomModalities" (the peers it may send to).
  OrthancServer(const TempDir& dir, const std::string& name, std::string modalities = "",
                const OrthancTls* tls = nullptr)
      : dicom_port_(FreeLoopbackPort()), http_port_(FreeLoopbackPort()) {
    // Configuration, storage and both logs share this folder, so servers in one TempDir need
    // different names.
    const std::string folder = dir.MakeDir(name);
    // The closing brace is left off until the optional TLS members have been appended, each led by
    // its own comma.
    std::string config =
        "{\n"
        " \"Name\": \"" +
        name +
        "\",\n"
        " \"StorageDirectory\": \"" +
        folder +
        "/storage\",\n"
        " \"IndexDirectory\": \"" +
        folder +
        "/storage\",\n"
        " \"HttpPort\": " +
        std::to_string(http_port_) +
        ",\n"
        " \"RemoteAccessAllowed\": false, \"AuthenticationEnabled\": false,\n"
        " \"DicomPort\": " +
        std::to_string(dicom_port_) +
        ",\n"
        " \"DicomAet\": \"" +
        kOrthancAet +
        "\", \"DicomCheckCalledAet\": true,\n"
        " \"DicomModalities\": {" +
        modalities +
        "},\n"
        " \"DicomAlwaysAllowEcho\": true, \"DicomAlwaysAllowStore\": true,\n"
        " \"DicomAlwaysAllowFind\": true, \"DicomAlwaysAllowGet\": true,\n"
        " \"DicomAlwaysAllowMove\": true,\n"
        " \"DicomScuTimeout\": 10, \"DicomAssociationCloseDelay\": 0,\n"
        " \"Plugins\": [], \"SaveJobs\": false, \"StorageCompression\": false";
    if (tls != nullptr) {
      config +=
          ",\n \"DicomTlsEnabled\": true,\n"
          " \"DicomTlsCertificate\": \"" +
          tls->certificate +
          "\",\n"
          " \"DicomTlsPrivateKey\": \"" +
          tls->key +
          "\",\n"
          " \"DicomTlsTrustedCertificates\": \"" +
          tls->trusted +
          "\",\n"
          " \"DicomTlsRemoteCertificateRequired\": " +
          (tls->require_client_certificate ? "true" : "false");
    }
    config += "\n}\n";
    dir.Write(name + "/orthanc.json", config);
    // EXPECT, because gtest's ASSERT macros return and cannot be used in a constructor.
    // Construction goes on, so program_ is set even when the binary is missing.
    EXPECT_TRUE(FileExists(kOrthancBinary))
        << kOrthancBinary << " is missing: scripts/setup-debian.sh installs the orthanc package";
    program_ = std::make_unique<BackgroundProgram>(
        kOrthancBinary, std::vector<std::string>{folder + "/orthanc.json"}, folder + "/out.log",
        folder + "/err.log");
  }
  ~OrthancServer() { Stop(); }

  // Until its REST API answers (bounded).
  bool WaitReady() {
    // The wait also ends when the process dies, so a bad start is reported at once and not after
    // 30 seconds. The second running() check then turns that into false.
    return WaitFor(
               [&] { return !program_->running() || HttpGet(http_port_, "/system").status == 200; },
               30000) &&
           program_->running();
  }
  // Asks with SIGTERM and resorts to SIGKILL only if the process still runs after up to 20
  // seconds. Does nothing once the process has ended, so the destructor may follow an explicit
  // Stop() or Kill().
  void Stop() {
    if (program_ && program_->running()) {
      program_->Signal(SIGTERM);
      if (program_->Wait(20000) == -1 && program_->running()) program_->Signal(SIGKILL);
      program_->Wait(5000);
    }
  }
  void Kill() {
    program_->Signal(SIGKILL);
    program_->Wait(5000);
  }
  int dicom_port() const { return dicom_port_; }
  int http_port() const { return http_port_; }
  std::string address() const {
    return std::string(kOrthancAet) + "@127.0.0.1:" + std::to_string(dicom_port_);
  }
  // Standard output first, then standard error; the two are not merged by time.
  std::string Log() const { return program_->Output() + program_->Errors(); }
  HttpReply Get(const std::string& path) const { return HttpGet(http_port_, path); }

 private:
  int dicom_port_, http_port_;
  std::unique_ptr<BackgroundProgram> program_;
};

}  // namespace vx::test
