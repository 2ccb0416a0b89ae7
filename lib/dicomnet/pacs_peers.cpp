/*
 * Turns text that names DICOM peers into checked PacsPeer values. ResolvePeer parses text with an
 * '@' directly as an address and looks up anything else by name in the peers file under the root.
 * That file goes through ReadPeersFile, which limits its size and settles the folder for relative
 * paths, to ParsePeers, which builds a peer from a line's address, applies its options through
 * SetOption and then checks how they combine. The first error stops the reading and comes back as
 * a message.
 */
#include "dicomnet/pacs_peers.h"

#include "mem/atomic_file.h"

#include <charconv>
#include <sstream>
#include <string>

namespace vx {

namespace fs = std::filesystem;

namespace {

// The number must fill the whole text: "104" passes, while "104x", " 104", "0" and "70000" fail.
// `port` is left untouched on failure.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
    return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// Tests length and characters, not whether the name is well formed or resolves. The colon is
// allowed so that an IPv6 address can pass.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '.' || c == '-' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Returns an empty string on success and otherwise the reason, to which ParsePeers adds file and
// line. A key given twice keeps its last value.
std::string SetOption(PacsPeer& peer, const std::string& key, const std::string& value,
                      const fs::path& folder) {
  const auto path = [&](fs::path& into) {
    // Joining an empty value to the folder would yield the folder itself, a non-empty path that
    // would count as a setting.
    if (value.empty()) return std::string("'" + key + "' needs a file");
    fs::path p(value);
    into = p.is_absolute() ? p : folder / p;
    return std::string();
  };
  if (key == "calling") {
    if (!IsAeTitle(value)) return "calling '" + value + "' is no AE title";
    peer.calling_ae_title = value;
  } else if (key == "retrieve") {
    if (value == "get")
      peer.retrieve = RetrieveMethod::kGet;
    else if (value == "move")
      peer.retrieve = RetrieveMethod::kMove;
    else
      return "retrieve must be get or move, not '" + value + "'";
  } else if (key == "move-port") {
    if (!ParsePort(value, peer.move_port)) return "move-port '" + value + "' is no TCP port";
  } else if (key == "timeout") {
    // ParsePort serves as a parser for whole numbers from 1 up; the tighter limit of 3600 is added
    // here.
    std::uint16_t seconds = 0;
    if (!ParsePort(value, seconds) || seconds > 3600)
      return "timeout must be 1 to 3600 seconds, not '" + value + "'";
    peer.timeout_seconds = seconds;
  } else if (key == "certificate") {
    return path(peer.tls.certificate);
  } else if (key == "key") {
    return path(peer.tls.key);
  } else if (key == "trusted") {
    return path(peer.tls.trusted);
  } else {
    // An unknown key is an error, so a misspelt "trusted" cannot quietly leave TLS off.
    return "unknown setting '" + key + "'";
  }
  return {};
}

}  // namespace

bool IsAeTitle(std::string_view t) {
  if (t.empty() || t.size() > 16 || t.front() == ' ' || t.back() == ' ') return false;
  // Bytes from 0x80 up fail in either case: as negative values where char is signed, above 0x7e
  // where it is not.
  for (char c : t)
    if (c < 0x20 || c > 0x7e || c == '\\') return false;
  return true;
}

Result<PacsPeer> ParsePeerAddress(std::string_view text) {
  const std::string shown(text);
  // Both separators are searched from the right: "A@B@host:104" gives the title "A@B", and
  // "PACS@::1:104" gives the host "::1".
  const std::size_t at = text.rfind('@');
  const std::size_t colon = text.rfind(':');
  // A colon before the '@' must be refused here, as the host length computed below would wrap
  // around.
  if (at == std::string_view::npos || colon == std::string_view::npos || colon < at)
    return Result<PacsPeer>::Error("'" + shown + "' is neither a peer's name nor AET@HOST:PORT");
  PacsPeer peer;
  peer.name = shown;
  peer.ae_title = std::string(text.substr(0, at));
  peer.host = std::string(text.substr(at + 1, colon - at - 1));
  if (!IsAeTitle(peer.ae_title))
    return Result<PacsPeer>::Error("'" + shown + "': '" + peer.ae_title + "' is no AE title");
  if (!IsHostName(peer.host))
    return Result<PacsPeer>::Error("'" + shown + "': '" + peer.host + "' is no host name");
  if (!ParsePort(text.substr(colon + 1), peer.port))
    return Result<PacsPeer>::Error("'" + shown + "': the port must be 1 to 65535");
  return peer;
}

Result<std::vector<PacsPeer>> ReadPeersFile(const fs::path& file) {
  // A peers file is a few lines; anything far larger is not one.
  auto bytes = ReadWholeFile(file.string(), kMaxPeersFileBytes);
  if (!bytes)
    return Result<std::vector<PacsPeer>>::Error(
        file.string() +
        (bytes.kind() == ErrorKind::kCannotOpen ? ": cannot be read" : ": " + bytes.message()));
  // The path is made absolute before its parent is taken, because a bare file name has an empty
  // parent.
  return ParsePeers(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                    file.string(), fs::absolute(file).parent_path());
}

Result<std::vector<PacsPeer>> ParsePeers(std::string_view text, const std::string& file,
                                         const fs::path& folder) {
  std::istringstream in{std::string(text)};
  std::vector<PacsPeer> peers;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const auto fail = [&](const std::string& why) {
      return Result<std::vector<PacsPeer>>::Error(file + " line " + std::to_string(number) + ": " +
                                                  why);
    };
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string name, address;
    // Blank and comment-only lines are skipped but still counted, so messages give the line number
    // an editor shows.
    if (!(words >> name)) continue;
    if (!(words >> address)) return fail("peer '" + name + "' has no AET@HOST:PORT");
    // ResolvePeer takes any text with '@' for an address, so a peer with such a name could never
    // be looked up.
    if (name.find('@') != std::string::npos)
      return fail("a peer's name must not hold '@': '" + name + "'");
    auto parsed = ParsePeerAddress(address);
    if (!parsed) return fail(parsed.message());
    PacsPeer peer = std::move(parsed.value());
    peer.name = name;
    for (std::string option; words >> option;) {
      const std::size_t eq = option.find('=');
      if (eq == std::string::npos) return fail("'" + option + "' is no key=value setting");
      // The split is at the first '=', so a value may contain more of them: "key=a=b.pem" sets key
      // to "a=b.pem".
      const std::string why = SetOption(peer, option.substr(0, eq), option.substr(eq + 1), folder);
      if (!why.empty()) return fail(why);
    }
    // Combinations are checked after the whole line is read, since options may come in any order.
    if (peer.tls.certificate.empty() != peer.tls.key.empty())
      return fail("TLS needs certificate and key together");
    // TLS is switched on by `trusted` alone, so a certificate without it would have no effect.
    // `trusted` without a certificate is accepted.
    if (!peer.tls.certificate.empty() && peer.tls.trusted.empty())
      return fail("TLS needs trusted, the authorities the peer's certificate is checked against");
    if (peer.retrieve == RetrieveMethod::kMove && peer.move_port == 0)
      return fail("retrieve=move needs move-port, the port the peer sends to");
    // ResolvePeer returns the first match, so a second peer of the same name would never be
    // reached.
    for (const PacsPeer& other : peers)
      if (other.name == peer.name) return fail("peer '" + name + "' is listed twice");
    peers.push_back(std::move(peer));
  }
  return peers;
}

Result<PacsPeer> ResolvePeer(const fs::path& root, std::string_view peer) {
  if (peer.find('@') != std::string_view::npos) return ParsePeerAddress(peer);
  const fs::path file = root / kPeersFileName;
  std::error_code ec;
  if (!fs::exists(file, ec))
    return Result<PacsPeer>::Error("no peer '" + std::string(peer) + "': " + file.string() +
                                   " does not exist");
  auto peers = ReadPeersFile(file);
  if (!peers) return peers.status();
  for (PacsPeer& p : *peers)
    if (p.name == peer) return std::move(p);
  return Result<PacsPeer>::Error("no peer '" + std::string(peer) + "' in " + file.string());
}

}  // namespace vx
