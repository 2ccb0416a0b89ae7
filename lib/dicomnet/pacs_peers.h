// The practice's DICOM peers (its PACS, a second archive): the peers file in
// the case root, and a peer given on the command line as AET@HOST:PORT.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mem/result.h"

namespace vx {

// The peers file, in the case root.
inline constexpr const char* kPeersFileName = "pacs-peers.txt";
// The AE title this program calls with unless a peer says otherwise.
inline constexpr const char* kDefaultCallingAeTitle = "VORANTIX";

// An application entity title: 1 to 16 printable ASCII characters, no
// backslash (the value separator), no leading or trailing space.
bool IsAeTitle(std::string_view title);

// DICOM over TLS, on when the trusted authorities are given; a client's
// certificate and key are optional (both or neither). Paths are absolute
// once read from a peers file (relative ones are taken from the file's
// folder).
struct DicomTls {
  std::filesystem::path certificate;  // this side's certificate, PEM
  std::filesystem::path key;          // its private key, PEM, unencrypted
  std::filesystem::path trusted;      // the trusted authorities: a PEM file or a folder of them
  bool enabled() const { return !trusted.empty(); }
};

enum class RetrieveMethod {
  kGet,   // C-GET: the objects come back on the same association
  kMove,  // C-MOVE to this program, which listens on `move_port` meanwhile
};

struct PacsPeer {
  std::string name;      // as in the peers file; "AET@HOST:PORT" for one given directly
  std::string ae_title;  // the peer's (called) AE title
  std::string host;
  std::uint16_t port = 104;
  std::string calling_ae_title = kDefaultCallingAeTitle;
  RetrieveMethod retrieve = RetrieveMethod::kGet;
  std::uint16_t move_port =
      0;  // for kMove: where the peer sends to (it knows us by calling AE title)
  DicomTls tls;
  unsigned timeout_seconds = 30;  // for the connection and for every message
};

// Parses "AET@HOST:PORT" (the AE title may itself hold '@'; the last one
// separates). Fails with a message naming the text.
Result<PacsPeer> ParsePeerAddress(std::string_view text);

// Reads a peers file: one peer a line, "NAME AET@HOST:PORT" and options
// "key=value" separated by blanks; '#' starts a comment. Keys: calling,
// retrieve (get or move), move-port, timeout (seconds), certificate, key,
// trusted. Fails with "FILE line N: WHY" on the first bad line.
Result<std::vector<PacsPeer>> ReadPeersFile(const std::filesystem::path& file);
inline constexpr std::uint64_t kMaxPeersFileBytes = 1 << 20;
// The text of a peers file named `file` in messages; relative TLS file names
// are taken in `folder`.
Result<std::vector<PacsPeer>> ParsePeers(std::string_view text, const std::string& file,
                                         const std::filesystem::path& folder);

// PEER from the command line: "AET@HOST:PORT", or a name looked up in
// root/pacs-peers.txt.
Result<PacsPeer> ResolvePeer(const std::filesystem::path& root, std::string_view peer);

}  // namespace vx
