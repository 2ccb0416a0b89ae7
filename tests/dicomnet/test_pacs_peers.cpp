// The peers file and PEER given as AET@HOST:PORT.
#include "dicomnet/pacs_peers.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using vx::test::TempDir;

// An address carries only the called AE title, host and port; the calling title, the retrieve
// method and TLS are not part of it, so the values checked for them are the defaults.
TEST(PacsPeers, AddressForms) {
  auto p = vx::ParsePeerAddress("ARCHIVE@pacs.clinic.local:4242");
  ASSERT_TRUE(p) << p.message();
  EXPECT_EQ(p->ae_title, "ARCHIVE");
  EXPECT_EQ(p->host, "pacs.clinic.local");
  EXPECT_EQ(p->port, 4242);
  EXPECT_EQ(p->calling_ae_title, "VORANTIX");
  EXPECT_EQ(p->retrieve, vx::RetrieveMethod::kGet);
  EXPECT_FALSE(p->tls.enabled());

  // The last '@' separates: an AE title may hold one.
  p = vx::ParsePeerAddress("A@B@127.0.0.1:104");
  ASSERT_TRUE(p) << p.message();
  EXPECT_EQ(p->ae_title, "A@B");

  // Refused are a missing port, an empty title or host, ports just outside 1 to 65535, digits
  // followed by other text, a title of 17 characters where DICOM allows 16, a backslash in the
  // title (DICOM's separator between values), and '/' or ';' in the host.
  for (const char* bad : {"ARCHIVE", "ARCHIVE@host", "@host:104", "ARCHIVE@:104", "ARCHIVE@host:0",
                          "ARCHIVE@host:65536", "ARCHIVE@host:12x", "SEVENTEEN_CHARS_X@host:104",
                          "A\\B@host:104", "A@ho/st:104", "A@host;rm:104"})
    EXPECT_FALSE(vx::ParsePeerAddress(bad)) << bad;
}

TEST(PacsPeers, FileWithSettingsAndPathsFromItsFolder) {
  TempDir dir;
  // The three peers share one AE title and host, so the name at the start of a line is what picks
  // one. Runs of spaces and a tab both separate fields, and text after '#' is dropped even behind
  // settings.
  dir.Write("root/pacs-peers.txt",
            "# The practice's peers\n"
            "\n"
            "archive  ARCHIVE@10.0.0.5:4242   calling=WS1 retrieve=move move-port=11113 # main\n"
            "secure\tARCHIVE@10.0.0.5:2762 certificate=tls/ws1.crt key=tls/ws1.key "
            "trusted=/etc/ca.pem timeout=5\n"
            "server-only ARCHIVE@10.0.0.5:2763 trusted=tls/ca.pem\n");
  auto peers = vx::ReadPeersFile(dir.File("root/pacs-peers.txt"));
  ASSERT_TRUE(peers) << peers.message();
  // Five lines give three peers: the comment and the blank line add none.
  ASSERT_EQ(peers->size(), 3u);
  const vx::PacsPeer& a = (*peers)[0];
  EXPECT_EQ(a.name, "archive");
  EXPECT_EQ(a.calling_ae_title, "WS1");
  EXPECT_EQ(a.retrieve, vx::RetrieveMethod::kMove);
  EXPECT_EQ(a.move_port, 11113);
  const vx::PacsPeer& s = (*peers)[1];
  EXPECT_TRUE(s.tls.enabled());
  // A relative path counts from the folder of the peers file, not the working directory:
  // tls/ws1.crt named in root/pacs-peers.txt becomes root/tls/ws1.crt. The absolute /etc/ca.pem
  // stays as written.
  EXPECT_EQ(s.tls.certificate, dir.File("root/tls/ws1.crt"));
  EXPECT_EQ(s.tls.key, dir.File("root/tls/ws1.key"));
  EXPECT_EQ(s.tls.trusted, "/etc/ca.pem");
  EXPECT_EQ(s.timeout_seconds, 5u);
  // Trusted authorities alone turn TLS on, with no certificate of our own to present.
  EXPECT_TRUE((*peers)[2].tls.enabled());
  EXPECT_TRUE((*peers)[2].tls.certificate.empty());

  // ResolvePeer gets the folder and looks for pacs-peers.txt in it. A plain name is looked up
  // there, while AET@HOST:PORT is accepted though no line lists it and then serves as the peer's
  // name too.
  auto found = vx::ResolvePeer(dir.File("root"), "secure");
  ASSERT_TRUE(found) << found.message();
  EXPECT_EQ(found->port, 2762);
  found = vx::ResolvePeer(dir.File("root"), "OTHER@host:11112");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "OTHER@host:11112");
  found = vx::ResolvePeer(dir.File("root"), "nosuch");
  EXPECT_EQ(found.message(), "no peer 'nosuch' in " + dir.File("root/pacs-peers.txt"));
  // A file that does not exist gets its own message, so it is not mistaken for a misspelt name.
  found = vx::ResolvePeer(dir.File("elsewhere"), "archive");
  EXPECT_EQ(found.message(),
            "no peer 'archive': " + dir.File("elsewhere/pacs-peers.txt") + " does not exist");
}

TEST(PacsPeers, BadLinesNameTheLineAndWhy) {
  struct Case {
    std::string line, why;
  };
  // Some settings are valid only together: retrieve=move needs move-port, certificate needs key,
  // and that pair needs trusted. A name holding '@' is refused, which keeps names apart from
  // addresses.
  const std::vector<Case> cases = {
      {"archive", "peer 'archive' has no AET@HOST:PORT"},
      {"archive ARCHIVE@host", "'ARCHIVE@host' is neither a peer's name nor AET@HOST:PORT"},
      {"a@b ARCHIVE@host:104", "a peer's name must not hold '@': 'a@b'"},
      {"archive ARCHIVE@host:104 retrieve", "'retrieve' is no key=value setting"},
      {"archive ARCHIVE@host:104 retrieve=push", "retrieve must be get or move, not 'push'"},
      {"archive ARCHIVE@host:104 retrieve=move",
       "retrieve=move needs move-port, the port the peer sends to"},
      {"archive ARCHIVE@host:104 move-port=99999", "move-port '99999' is no TCP port"},
      {"archive ARCHIVE@host:104 calling=", "calling '' is no AE title"},
      {"archive ARCHIVE@host:104 timeout=0", "timeout must be 1 to 3600 seconds, not '0'"},
      {"archive ARCHIVE@host:104 colour=red", "unknown setting 'colour'"},
      {"archive ARCHIVE@host:104 certificate=a.crt trusted=ca.pem",
       "TLS needs certificate and key together"},
      {"archive ARCHIVE@host:104 certificate=a.crt key=a.key",
       "TLS needs trusted, the authorities the peer's certificate is checked against"},
      {"archive ARCHIVE@host:104 key=", "'key' needs a file"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write("p.txt", "# first\n" + c.line + "\n");
    auto peers = vx::ReadPeersFile(dir.File("p.txt"));
    EXPECT_FALSE(peers) << c.line;
    EXPECT_EQ(peers.message(), dir.File("p.txt") + " line 2: " + c.why) << c.line;
  }
  dir.Write("p.txt", "a A@h:1\nb B@h:2\na C@h:3\n");
  EXPECT_EQ(vx::ReadPeersFile(dir.File("p.txt")).message(),
            dir.File("p.txt") + " line 3: peer 'a' is listed twice");
  EXPECT_EQ(vx::ReadPeersFile(dir.File("missing.txt")).message(),
            dir.File("missing.txt") + ": cannot be read");
  // A FIFO is refused at once instead of waiting for a writer, and a file far
  // larger than any peers file is not read.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(vx::ReadPeersFile(dir.File("fifo")));
  // One byte over the limit is enough for a refusal.
  dir.Write("big.txt", std::string(vx::kMaxPeersFileBytes + 1, '#'));
  EXPECT_FALSE(vx::ReadPeersFile(dir.File("big.txt")));
}

}  // namespace
