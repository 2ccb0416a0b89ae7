// Print > Send to PACS through the real program in script mode, to a real
// PACS (Orthanc on loopback ports, started and stopped here): the traced
// X-ray and the Print Case report read back through Orthanc's REST API; the
// PACS chosen among several.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "casefiles/norms_file.h"
#include "casefiles/points_file.h"
#include "dicomnet/orthanc_server.h"
#include "support/free_port.h"
#include "vorantix_script.h"

namespace {

using vx::test::OrthancServer;
using vx::test::ScratchDrive;

// Size of the ramp X-ray written to the case, and the Columns and Rows expected back from the
// PACS.
constexpr int kW = 320, kH = 240;

// Orthanc answers /instances with a JSON array of quoted ids, so each pair of quotes encloses one
// id; an empty array has no quotes and gives an empty list.
std::vector<std::string> InstanceIds(const OrthancServer& pacs) {
  std::vector<std::string> ids;
  const std::string json = pacs.Get("/instances").body;
  for (std::size_t q = json.find('"'); q != std::string::npos; q = json.find('"', q + 1)) {
    const std::size_t end = json.find('"', q + 1);
    ids.push_back(json.substr(q + 1, end - q - 1));
    // Continue from the closing quote, so the loop's q + 1 looks past it; otherwise it would be
    // taken as the opening quote of the next id.
    q = end;
  }
  return ids;
}

// Finds the first "key" : "value" pair by plain text search, with exactly one space on each side
// of the colon. A missing key, or one whose value is not a quoted string, gives an empty string.
std::string TagValue(const std::string& json, const std::string& key) {
  const std::size_t k = json.find("\"" + key + "\" : \"");
  if (k == std::string::npos) return {};
  // The 6 covers three quotes, two spaces and the colon: for PatientID, 9 characters long, the
  // value starts 15 characters after k.
  const std::size_t start = k + key.size() + 6;
  return json.substr(start, json.find('"', start) - start);
}

TEST(SendToPacs, TheTracedXRayAndTheReportReachTheFirstPeer) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  drive.Write("vorantix/1042/treatpln.def", vx::NormsFileText("12", "f"));
  drive.Write("vorantix/1042/start.kel", vx::test::RampXRayFile(kW, kH));
  drive.Write("vorantix/1042/start.ana", vx::EncodePointsFile(vx::test::SampleLandmarks()));

  // No peers file: said so, nothing sent.
  vx::test::ScriptRun run =
      drive.Run(vx::test::kOpenCase + vx::test::kLoadStart + "menu image 149\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  ASSERT_FALSE(run.Lines("BOX NO PACS DEFINED|").empty()) << run.Joined();

  // Declared before the server, so the folder is removed only after the server object is
  // destroyed.
  vx::test::TempDir dir;
  OrthancServer pacs(dir, "pacs");
  ASSERT_TRUE(pacs.WaitReady()) << pacs.Log();
  // The drive is kept between runs, so this peers file also serves the Yes run below.
  drive.Write("vorantix/pacs-peers.txt", "archive " + pacs.address() + " timeout=10\n");
  // Answered No: nothing sent.
  run = drive.Run(vx::test::kOpenCase + vx::test::kLoadStart + "answer No\nmenu image 149\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  // Must be checked before the Yes run: the same server goes on to the end, and the count of 2
  // below relies on it being empty here.
  EXPECT_TRUE(InstanceIds(pacs).empty());

  run = drive.Run(vx::test::kOpenCase + vx::test::kLoadStart + "answer Yes\nmenu image 149\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_TRUE(run.Lines("DIALOG PacsPeer").empty()) << run.Joined();  // one peer: not asked
  const auto question = run.Lines("BOX SEND TO PACS|");
  ASSERT_EQ(question.size(), 1u) << run.Joined();
  // After the question come the icon, the buttons and the answer given, so this also proves that
  // the scripted Yes was used.
  EXPECT_NE(question[0].find("archive (" + pacs.address() + ")?|question|YesNo|Yes"),
            std::string::npos)
      << question[0];
  const auto sent = run.Lines("BOX SENT TO PACS|");
  ASSERT_EQ(sent.size(), 1u) << run.Joined();
  EXPECT_NE(sent[0].find("Sent to archive ("), std::string::npos) << sent[0];

  const std::vector<std::string> ids = InstanceIds(pacs);
  ASSERT_EQ(ids.size(), 2u);
  std::set<std::string> classes;
  for (const std::string& id : ids) {
    const std::string tags = pacs.Get("/instances/" + id + "/simplified-tags").body;
    EXPECT_EQ(TagValue(tags, "PatientID"), "1042");
    classes.insert(TagValue(tags, "SOPClassUID"));
    // Secondary Capture Image Storage, the traced X-ray; the other instance is taken to be the
    // report.
    if (TagValue(tags, "SOPClassUID") == "1.2.840.10008.5.1.4.1.1.7") {
      EXPECT_EQ(TagValue(tags, "Rows"), std::to_string(kH));
      EXPECT_EQ(TagValue(tags, "Columns"), std::to_string(kW));
      EXPECT_FALSE(TagValue(tags, "PixelSpacing").empty());
      const vx::test::HttpReply raw = pacs.Get("/instances/" + id + "/frames/0/raw");
      // Three bytes a pixel, 320 * 240 * 3 = 230400 in all, so the picture arrived as colour.
      ASSERT_EQ(raw.body.size(), std::size_t{kW} * kH * 3);
      // The ramp's grey away from the overlay; red marker pixels somewhere.
      bool grey = true, red = false;
      for (std::size_t p = 0; p + 2 < raw.body.size(); p += 3) {
        // Plain char may be signed, and a value such as 220 would then turn negative and fail r >
        // 200.
        const auto r = static_cast<unsigned char>(raw.body[p]);
        const auto g = static_cast<unsigned char>(raw.body[p + 1]);
        const auto b = static_cast<unsigned char>(raw.body[p + 2]);
        // p counts bytes, so p / 3 is the pixel: only pixels 0 to 3, at the start of the top row,
        // must be grey, while red may turn up anywhere.
        if (p / 3 < 4) grey = grey && r == g && g == b;
        red = red || (r > 200 && g < 60 && b < 60);
      }
      EXPECT_TRUE(grey);
      EXPECT_TRUE(red) << "no overlay in the traced X-ray";
    } else {
      const vx::test::HttpReply pdf = pacs.Get("/instances/" + id + "/pdf");
      ASSERT_EQ(pdf.status, 200);
      // pdftotext reads a file, and its "-" sends the text to standard output, where text.out
      // picks it up.
      dir.Write("report.pdf", pdf.body);
      const vx::test::ToolRun text =
          vx::test::RunProgram("/usr/bin/pdftotext", {dir.File("report.pdf"), "-"});
      EXPECT_NE(text.out.find("Jane Doe"), std::string::npos) << text.out;
      EXPECT_NE(text.out.find("1042"), std::string::npos) << text.out;
    }
  }
  // With two instances, two classes in the set mean exactly one picture and one Encapsulated PDF;
  // two of a kind would leave a single entry.
  EXPECT_EQ(classes,
            (std::set<std::string>{"1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.104.1"}));
}

// Two peers, the first one down: CANCEL in CHOOSE PACS sends nothing and
// asks nothing more; the second one chosen is the one asked about and sent
// to.
TEST(SendToPacs, ThePacsChosenAmongSeveralIsTheOneSentTo) {
  ScratchDrive drive;
  drive.WriteCase("1042", {"Jane Doe", "1042", "12", "3", "f", "05/07/94"});
  drive.Write("vorantix/1042/treatpln.def", vx::NormsFileText("12", "f"));
  drive.Write("vorantix/1042/start.kel", vx::test::RampXRayFile(kW, kH));
  drive.Write("vorantix/1042/start.ana", vx::EncodePointsFile(vx::test::SampleLandmarks()));
  vx::test::TempDir dir;
  OrthancServer pacs(dir, "pacs");
  ASSERT_TRUE(pacs.WaitReady()) << pacs.Log();
  // Picked once Orthanc is up and holds its own ports, so the address cannot be that of the
  // running server.
  const std::string down = "ORTHANC@127.0.0.1:" + std::to_string(vx::test::FreeLoopbackPort());
  drive.Write("vorantix/pacs-peers.txt",
              "down " + down + " timeout=5\narchive " + pacs.address() + " timeout=10\n");
  // Both runs carry the answer Yes, so if cancelling still led to the question, it would be
  // accepted and the checks below would show it.
  const std::string send =
      vx::test::kOpenCase + vx::test::kLoadStart + "answer Yes\nmenu image 149\n";

  // The lines after the menu command act on the open dialog: its texts are dumped to the drive,
  // then 213 cancels it.
  vx::test::ScriptRun run = drive.Run(send + "dump texts dialog @/peers.txt\npress 213\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err;
  EXPECT_NE(vx::test::ReadFile(drive.path() + "/peers.txt")
                .find("control 211[0]:down (" + down + ")\ncontrol 211[1]:archive (" +
                      pacs.address() + ")\n"),
            std::string::npos);
  // End code 2 is the cancel result.
  EXPECT_EQ(run.Lines("DIALOG PacsPeer end 2").size(), 1u) << run.Joined();
  // The bar ends the title, so this does not match the SEND TO PACS FAILED box, which is checked
  // separately.
  EXPECT_TRUE(run.Lines("BOX SEND TO PACS|").empty()) << run.Joined();
  EXPECT_TRUE(run.Lines("BOX SEND TO PACS FAILED").empty()) << run.Joined();
  EXPECT_TRUE(InstanceIds(pacs).empty());

  // List rows count from 0, so row 1 is archive, the second line of the peers file.
  run = drive.Run(send + "pick 211 1\npress 212\n");
  ASSERT_EQ(run.exit_code, 0) << run.Joined() << run.err << pacs.Log();
  const auto question = run.Lines("BOX SEND TO PACS|");
  ASSERT_EQ(question.size(), 1u) << run.Joined();
  EXPECT_NE(question[0].find("archive (" + pacs.address() + ")?"), std::string::npos)
      << question[0];
  ASSERT_EQ(run.Lines("BOX SENT TO PACS|").size(), 1u) << run.Joined();
  // The cancelled run left nothing behind, so these two are the X-ray and the report of this run.
  EXPECT_EQ(InstanceIds(pacs).size(), 2u);
}

}  // namespace
