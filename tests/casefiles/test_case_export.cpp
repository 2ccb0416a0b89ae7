/*
 * Runs the CSV export over scratch case folders and checks the table, the reported problems and
 * the counts. Tests write a patinfo.dat and, through WritePhase, pairs of .kel and .ana files;
 * RunExport then gathers output, messages and summary in an Export, and Split takes the table
 * apart. Expected measurements come from the fixture's example landmarks, whose pixels are worked
 * out for a 512 x 512 X-ray. A row holds seven patient and phase fields, the measurements, then
 * eleven Steiner columns, and the tests index fields by these offsets.
 */
#include "casefiles/case_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "casefiles/case_fixture.h"
#include "casefiles/points_file.h"
#include "casefiles/text_encoding.h"
#include "casefiles/text_io.h"
#include "ceph/kel_ceph.h"

namespace {

using vx::test::TempDir;

// Writes both halves of a phase under one stem, as an X-ray or a landmark file alone gives no row.
// The ASSERT leaves this helper but not the calling test, which runs on with the failure recorded.
void WritePhase(const TempDir& root, const std::string& folder, const std::string& stem,
                const vx::CephPointSet& points) {
  // The size must stay 512 x 512: it sets the millimetres per pixel, and the example's pixels were
  // worked out for it.
  root.Write(folder + "/" + stem + ".kel", vx::test::XRayFile(512, 512));
  ASSERT_TRUE(vx::WritePointsFile(root.File(folder + "/" + stem + ".ana"), points).ok());
}

// Keeps empty pieces, the one after the last separator included: "a,b," gives "a", "b" and "". It
// knows nothing of CSV quotes, so it suits rows whose fields hold no comma.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

struct Export {
  std::string csv;
  std::vector<std::string> problems;
  vx::CaseExportSummary summary;
};

// Uses EXPECT because an ASSERT cannot return from a function that yields a value. After a failed
// export the summary keeps its defaults and the test still gets whatever was written.
Export RunExport(const std::string& root) {
  Export e;
  std::ostringstream out;
  auto r = vx::ExportCasesCsv(root, out, [&](const std::string& m) { e.problems.push_back(m); });
  EXPECT_TRUE(r.ok()) << r.message();
  if (r) e.summary = *r;
  e.csv = out.str();
  return e;
}

// As text the folders sort 100, 20, 3, b-copy, but rows must follow the numbers 3, 20, 100. Two
// folders share number 3 and both are exported. Patient 20's phases are written out of order here
// and must come back as start, intr2, final.
TEST(CaseExport, RowsComeInPatientNumberThenPhaseOrder) {
  TempDir root;
  const auto example = vx::test::ExampleLandmarks();
  // Folder names sort differently from the numbers as text.
  root.Write("100/patinfo.dat", vx::test::PatientInfoText("Hundred", "100"));
  WritePhase(root, "100", "start", example);
  root.Write("20/patinfo.dat", vx::test::PatientInfoText("Twenty", "20", "40", "f"));
  WritePhase(root, "20", "final", example);
  WritePhase(root, "20", "start", example);
  WritePhase(root, "20", "intr2", example);
  root.Write("20/intr3.kel", vx::test::XRayFile(4, 4));       // no landmarks: no row
  root.Write("20/intr4.ana", vx::EncodePointsFile(example));  // no X-ray: no row
  root.Write("3/patinfo.dat", vx::test::PatientInfoText("Three", "3"));
  WritePhase(root, "3", "start", example);
  root.Write("b-copy/patinfo.dat", vx::test::PatientInfoText("Three copy", "3"));
  WritePhase(root, "b-copy", "start", example);
  root.Write("notes.txt", "not a case");

  Export e = RunExport(root.path());
  EXPECT_TRUE(e.problems.empty());
  auto lines = Split(e.csv, '\n');
  ASSERT_EQ(lines.back(), "");  // ends in LF
  lines.pop_back();
  ASSERT_EQ(lines.size(), 7u) << e.csv;
  std::string header = "patient_number,name,age_years,age_months,sex,xray_date,phase";
  for (const char* m : vx::kMeasurementNames) header += std::string(",") + m;
  header +=
      ",SNA,SNB,ANB,U1-NA deg,U1-NA mm,L1-NB deg,L1-NB mm,Pog-NB mm,Interincisal,"
      "OccPlane-SN,GoGn-SN";
  EXPECT_EQ(lines[0], header);
  const std::vector<std::string> leads = {
      "3,Three,12,3,m,05/07/94,start",   "3,Three copy,12,3,m,05/07/94,start",
      "20,Twenty,40,3,f,05/07/94,start", "20,Twenty,40,3,f,05/07/94,intr2",
      "20,Twenty,40,3,f,05/07/94,final", "100,Hundred,12,3,m,05/07/94,start",
  };
  // The added comma makes the phase match as a whole field, not as the start of a longer one.
  for (std::size_t i = 0; i < leads.size(); ++i)
    EXPECT_EQ(lines[i + 1].rfind(leads[i] + ",", 0), 0u) << lines[i + 1];
  EXPECT_EQ(e.summary.cases, 4u);
  // Patient 20 gives three rows and the other three folders one each; intr3 and intr4 lack a half
  // and add nothing, nor do they count as problems.
  EXPECT_EQ(e.summary.rows, 6u);
  EXPECT_EQ(e.csv.find('\r'), std::string::npos);

  auto fields = Split(lines[1], ',');
  ASSERT_EQ(fields.size(), 7u + vx::kMeasurementCount + 11u);
  for (int slot = 0; slot < vx::kMeasurementCount; ++slot) {
    auto v = vx::ParseStrictFloat(fields[7 + slot]);
    ASSERT_TRUE(v.has_value()) << fields[7 + slot];
    // The expected values are rounded to two decimals and so may be off by 0.005; 0.006 leaves
    // room for that and little more.
    EXPECT_NEAR(*v, vx::test::kExampleMeasurements[slot], 0.006) << vx::kMeasurementNames[slot];
  }
  // The Steiner rows in double from the example's pixels, as the analysis
  // engine's Steiner definition (a separate implementation) gives them;
  // Gnathion and Gonion are not placed, so GoGn-SN is empty.
  const double steiner[] = {106.35, 92.88, 13.47, 5.07, 0.64, 34.21, 10.58, -4.69, 127.26, 9.78};
  const std::size_t first = 7 + vx::kMeasurementCount;
  for (std::size_t r = 0; r < 10; ++r) {
    auto v = vx::ParseStrictFloat(fields[first + r]);
    ASSERT_TRUE(v.has_value()) << fields[first + r];
    EXPECT_NEAR(*v, steiner[r], 0.006) << r;
  }
  EXPECT_EQ(fields[first + 10], "");
}

// With two landmarks placed, some measurements can be computed and others cannot; the latter must
// leave an empty field so that the columns after them keep their place.
TEST(CaseExport, InvalidMeasurementsAreEmptyAndValuesUseNineDigits) {
  TempDir root;
  vx::CephPointSet only_sn{};
  only_sn[vx::kSella] = {256, 256, 1};
  only_sn[vx::kNasion] = {512, 256, 1};
  root.Write("7/patinfo.dat", vx::test::PatientInfoText("Seven", "7"));
  WritePhase(root, "7", "intr8", only_sn);
  Export e = RunExport(root.path());
  auto lines = Split(e.csv, '\n');
  ASSERT_GE(lines.size(), 2u);
  auto fields = Split(lines[1], ',');
  ASSERT_EQ(fields.size(), 7u + vx::kMeasurementCount + 11u);
  EXPECT_EQ(fields[6], "intr8");
  // On 512 pixels, column 256 is 93.28 mm and column 512 is 186.56 mm, cut to 93 and 186 before
  // measuring. The distance is therefore exactly 186 - 93 = 93.
  EXPECT_EQ(fields[7 + 5], "93");  // SellaNasion
  EXPECT_EQ(fields[7 + 1], "");    // SnFop: FOP collapsed to one point
  // Nasion lies at (186, 93) mm after truncation; legs of 186 and 93 give about 207.954, which is
  // compared as text to pin down the digits written.
  EXPECT_EQ(fields[7 + 6], vx::FormatFloat9g(std::sqrt(186.0f * 186.0f + 93.0f * 93.0f)));
}

// One bad phase costs its own row and not the case: patient 1 keeps "start" although "final" is
// damaged. A bad patient file costs the whole case, so folder 2 gets no row in spite of its
// complete phase.
TEST(CaseExport, UnreadableCasesAndPhasesAreReportedAndSkipped) {
  TempDir root;
  const auto example = vx::test::ExampleLandmarks();
  root.Write("1/patinfo.dat", vx::test::PatientInfoText("Good", "1"));
  WritePhase(root, "1", "start", example);
  root.Write("1/final.kel", vx::test::XRayFile(512, 512));
  root.Write("1/final.ana", "1 2\r\nx 4\r\n");
  root.Write("2/patinfo.dat", "Cut short\r\n2\r\n");
  WritePhase(root, "2", "start", example);
  root.MakeDir("empty");

  Export e = RunExport(root.path());
  ASSERT_EQ(e.problems.size(), 3u);
  // Looks through all messages, so the test does not depend on the order in which folders are
  // visited.
  auto mentions = [&](const std::string& what) {
    for (const auto& p : e.problems)
      if (p.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(mentions("/1/final.ana: line 2"));
  EXPECT_TRUE(mentions("/2/patinfo.dat: the age in years is missing"));
  EXPECT_TRUE(mentions("/empty/patinfo.dat"));
  for (const auto& p : e.problems) EXPECT_EQ(p.find('\n'), std::string::npos);
  auto lines = Split(e.csv, '\n');
  ASSERT_EQ(lines.size(), 3u);  // header, one row, final empty piece
  EXPECT_EQ(lines[1].rfind("1,Good,12,3,m,05/07/94,start,", 0), 0u);
  EXPECT_EQ(e.summary.problems, 3u);
}

// What the program keeps beside the cases (the DICOM inbox, the bin, kept
// versions) and hidden folders are skipped without a word; a case folder
// whose patient file is unreadable is still reported.
TEST(CaseExport, FoldersThatAreNoCasesGoUnreported) {
  TempDir root;
  root.Write("1/patinfo.dat", vx::test::PatientInfoText("Good", "1"));
  WritePhase(root, "1", "start", vx::test::ExampleLandmarks());
  root.Write("inbox/1042/1.2.3.4.dcm", "DICM");
  root.MakeDir("inbox/.incoming");
  // The patient files in deleted, history and .trash are cut short on purpose: if one of these
  // folders were taken for a case, it would add a problem. Folder 5 has the same damage and must
  // be reported, which shows that the folder's name makes the difference.
  root.Write("deleted/7-20260101-120000/patinfo.dat", "Cut short\r\n7\r\n");
  root.Write("history/patinfo.dat", "Cut short\r\n8\r\n");
  root.MakeDir(".snapshot");
  root.Write(".trash/patinfo.dat", "Cut short\r\n9\r\n");
  root.Write("5/patinfo.dat", "Cut short\r\n5\r\n");

  Export e = RunExport(root.path());
  ASSERT_EQ(e.problems.size(), 1u);
  EXPECT_NE(e.problems[0].find("/5/patinfo.dat"), std::string::npos) << e.problems[0];
  // Folder 5 is reported but not counted as a case.
  EXPECT_EQ(e.summary.cases, 1u);
  EXPECT_EQ(e.summary.rows, 1u);
}

TEST(CaseExport, FieldsWithCommasOrQuotesAreQuoted) {
  TempDir root;
  root.Write("5/patinfo.dat", vx::test::PatientInfoText("Doe, Jane \"JD\"", "5"));
  WritePhase(root, "5", "start", vx::test::ExampleLandmarks());
  Export e = RunExport(root.path());
  // The comma forces quotes around the name, and the quotes inside it are doubled. The leading
  // line feed ties the match to the start of a row.
  EXPECT_NE(e.csv.find("\n5,\"Doe, Jane \"\"JD\"\"\",12,"), std::string::npos) << e.csv;
  std::string s;
  vx::AppendCsvField(s, "plain");
  // A lone carriage return also calls for quotes. AppendCsvField adds to the string without a
  // separator, so both results stand side by side.
  vx::AppendCsvField(s, "a\rb");
  EXPECT_EQ(s, "plain\"a\rb\"");
}

// A case folder from the older Windows program holds Windows-1252; the
// table is UTF-8 throughout, and a UTF-8 name is written as it is.
TEST(CaseExport, Windows1252NamesAreWrittenInUtf8) {
  TempDir root;
  root.Write("5/patinfo.dat", vx::test::PatientInfoText("Zo\xeb M\xfcller", "5"));
  WritePhase(root, "5", "start", vx::test::ExampleLandmarks());
  // The literal is split before "ez" because a hex escape takes in every hex digit that follows,
  // and "e" is one: unsplit, \xB1e would be a single value too large for a char.
  root.Write("6/patinfo.dat", vx::test::PatientInfoText("Jos\xC3\xA9 \xC3\x91u\xC3\xB1"
                                                        "ez",
                                                        "6"));
  WritePhase(root, "6", "start", vx::test::ExampleLandmarks());
  Export e = RunExport(root.path());
  // Bytes EB and FC of Windows-1252 become the UTF-8 pairs C3 AB and C3 BC. The name in folder 6
  // is UTF-8 already and must not be converted a second time.
  EXPECT_NE(e.csv.find("\n5,Zo\xC3\xAB M\xC3\xBCller,12,"), std::string::npos) << e.csv;
  EXPECT_NE(e.csv.find("\n6,Jos\xC3\xA9 \xC3\x91u\xC3\xB1"
                       "ez,12,"),
            std::string::npos)
      << e.csv;
  EXPECT_TRUE(vx::IsUtf8(e.csv));
}

// The failure must come before the header is written, so that a caller is not left with a table
// that looks like an export without cases.
TEST(CaseExport, MissingRootFailsWithoutWriting) {
  TempDir dir;
  std::ostringstream out;
  auto r = vx::ExportCasesCsv(dir.File("nope"), out, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("nope"), std::string::npos);
  EXPECT_TRUE(out.str().empty());
}

}  // namespace
