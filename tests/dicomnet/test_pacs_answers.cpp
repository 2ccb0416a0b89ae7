#include "dicomnet/pacs_answers.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "dicomnet/pacs_objects.h"
#include "support/deep_dicom.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

// An answer as a normal PACS sends it, values padded to even length.
void PutStudy(DcmItem& d, const std::string& uid = "1.2.826.0.1.3680043.9.1.10") {
  d.putAndInsertString(DCM_StudyDate, "20230115");
  d.putAndInsertString(DCM_ModalitiesInStudy, "DX\\CR");
  d.putAndInsertString(DCM_StudyDescription, "Ceph lateral");
  d.putAndInsertString(DCM_PatientName, "DOE^JANE");
  d.putAndInsertString(DCM_PatientID, "1042");
  d.putAndInsertString(DCM_PatientBirthDate, "20110304");
  d.putAndInsertString(DCM_NumberOfStudyRelatedInstances, "3");
  d.putAndInsertString(DCM_StudyInstanceUID, uid.c_str());
}

void PutRaw(DcmItem& d, const DcmTagKey& tag, const std::string& value) {
  d.putAndInsertOFStringArray(tag, OFString(value.data(), value.size()));
}

TEST(ShownPeerValue, OneCleanLineOfBoundedLength) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"DOE^JANE ", "DOE^JANE"},
      {"  1042", "1042"},
      {"Ceph\tlateral\r\nview\x7f", "Ceph lateral  view"},
      {std::string("A\0B", 3), "A B"},
      {"\x1b$B\x1b(B", "$B (B"},  // ISO 2022 escapes are controls too
      {"", ""},
      {"\n\t ", ""},
      {std::string(kMaxShownValueBytes, 'x'), std::string(kMaxShownValueBytes, 'x')},
      {std::string(kMaxShownValueBytes + 1, 'x'),
       std::string(kMaxShownValueBytes - 3, 'x') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownPeerValue(c.raw), c.shown) << c.raw;

  // A cut never splits a character: 2-byte "é" across the bound.
  std::string accents;
  while (accents.size() < 2 * kMaxShownValueBytes) accents += "\xc3\xa9";
  const std::string shown = ShownPeerValue("x" + accents);
  ASSERT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_LE(shown.size(), kMaxShownValueBytes);
  EXPECT_EQ((shown.size() - 3 - 1) % 2, 0u) << shown;
  EXPECT_EQ(ShownPeerValue(shown), shown);
}

TEST(StudyRowOfAnswer, ANormalAnswerAsTheToolkitGaveIt) {
  DcmDataset d;
  PutStudy(d);
  StudyRow row;
  ASSERT_TRUE(StudyRowOfAnswer(d, row));
  EXPECT_EQ(row.patient_id, "1042");
  EXPECT_EQ(row.patient_name, "DOE^JANE");
  EXPECT_EQ(row.birth_date, "20110304");
  EXPECT_EQ(row.study_date, "20230115");
  EXPECT_EQ(row.modalities, "DX\\CR");
  EXPECT_EQ(row.description, "Ceph lateral");
  EXPECT_EQ(row.images, "3");
  EXPECT_EQ(row.study_uid, "1.2.826.0.1.3680043.9.1.10");

  // Padding of each value goes, as the toolkit drops it; a missing value is empty.
  PutRaw(d, DCM_ModalitiesInStudy, " DX \\CR ");
  PutRaw(d, DCM_PatientName, "DOE^JANE \\ROE^R ");
  PutRaw(d, DCM_StudyInstanceUID, std::string("1.2.3\0", 6));
  d.findAndDeleteElement(DCM_StudyDescription);
  ASSERT_TRUE(StudyRowOfAnswer(d, row));
  EXPECT_EQ(row.modalities, "DX\\CR");
  EXPECT_EQ(row.patient_name, "DOE^JANE\\ROE^R");
  EXPECT_EQ(row.study_uid, "1.2.3");
  EXPECT_EQ(row.description, "");
}

TEST(StudyRowOfAnswer, NoRowWithoutOneValidStudyUid) {
  for (const std::string& uid : {std::string(), std::string("1.2\\1.3"), std::string("1.2.x"),
                                 std::string(65, '1'), std::string("1..2"), std::string("../1")}) {
    DcmDataset d;
    PutStudy(d);
    PutRaw(d, DCM_StudyInstanceUID, uid);
    StudyRow row;
    row.patient_id = "untouched";
    EXPECT_FALSE(StudyRowOfAnswer(d, row)) << uid;
    EXPECT_EQ(row.patient_id, "untouched");
  }
  // Nor from a UID only found inside a sequence.
  DcmDataset d;
  PutStudy(d);
  d.findAndDeleteElement(DCM_StudyInstanceUID);
  DcmItem* item = nullptr;
  ASSERT_TRUE(d.findOrCreateSequenceItem(DCM_ReferencedStudySequence, item).good());
  item->putAndInsertString(DCM_StudyInstanceUID, "1.2.3");
  StudyRow row;
  EXPECT_FALSE(StudyRowOfAnswer(d, row));
}

// A value with the wrong VR, or long and full of controls, still makes one
// bounded line.
TEST(StudyRowOfAnswer, WrongVrsAndHugeValuesAreBounded) {
  DcmDataset d;
  PutStudy(d);
  d.findAndDeleteElement(DCM_PatientName);
  auto* number = new DcmUnsignedShort(DcmTag(DCM_PatientName, EVR_US));
  const Uint16 values[] = {7, 8};
  number->putUint16Array(values, 2);
  ASSERT_TRUE(d.insert(number).good());
  d.findAndDeleteElement(DCM_PatientID);
  ASSERT_TRUE(d.insert(new DcmSequenceOfItems(DcmTag(DCM_PatientID, EVR_SQ))).good());
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "line\r\n";
  PutRaw(d, DCM_StudyDescription, big);
  StudyRow row;
  ASSERT_TRUE(StudyRowOfAnswer(d, row));
  EXPECT_EQ(row.patient_name, "7\\8");
  EXPECT_EQ(row.patient_id, "");
  EXPECT_LE(row.description.size(), kMaxShownValueBytes);
  EXPECT_EQ(row.description.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(row.description.substr(0, 11), "line  line ");
}

// Found by the study answer fuzz target: the toolkit's split of a value
// into values rescans it for each, and a value of backslashes held the
// search for minutes.
TEST(StudyRowOfAnswer, AValueOfManyBackslashesIsReadAtOnce) {
  DcmDataset d;
  PutStudy(d);
  PutRaw(d, DCM_PatientName, std::string(100000, '\\'));
  PutRaw(d, DCM_ModalitiesInStudy, std::string(100000, '\\') + "DX");
  const auto start = std::chrono::steady_clock::now();
  StudyRow row;
  ASSERT_TRUE(StudyRowOfAnswer(d, row));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(row.patient_name, std::string(kMaxShownValueBytes - 3, '\\') + "...");
}

TEST(StudyAnswers, SortedFilteredAndBounded) {
  StudyQuery query;
  query.modalities = {"DX"};
  StudyAnswers answers(query);
  DcmDataset later, earlier, other, nameless;
  PutStudy(later, "1.2.3.2");
  PutStudy(earlier, "1.2.3.9");
  earlier.putAndInsertString(DCM_StudyDate, "20200101");
  PutStudy(other, "1.2.3.5");
  other.putAndInsertString(DCM_ModalitiesInStudy, "MR\\DXA");  // no exact DX
  PutStudy(nameless, "1.2.3.x");
  for (DcmItem* a : {static_cast<DcmItem*>(&later), static_cast<DcmItem*>(&other),
                     static_cast<DcmItem*>(&nameless), static_cast<DcmItem*>(nullptr),
                     static_cast<DcmItem*>(&earlier)})
    EXPECT_TRUE(answers.Take(a));
  const StudyList list = answers.Finish();
  ASSERT_EQ(list.rows.size(), 2u);
  EXPECT_EQ(list.rows[0].study_uid, "1.2.3.9");
  EXPECT_EQ(list.rows[1].study_uid, "1.2.3.2");
  EXPECT_EQ(list.warning, "2 answers without a valid study instance UID left out");

  // Thousands of answers: the first kMaxStudyAnswers are kept, and the caller told to stop.
  StudyAnswers flood(StudyQuery{});
  std::size_t taken = 0;
  for (std::size_t i = 0; i < kMaxStudyAnswers + 5; ++i) {
    DcmDataset a;
    PutStudy(a, "1.2.3." + std::to_string(i + 1));
    if (!flood.Take(&a)) break;
    ++taken;
  }
  EXPECT_EQ(taken, kMaxStudyAnswers - 1);  // the last one kept says "stop"
  EXPECT_TRUE(flood.full());
  DcmDataset one_more;
  PutStudy(one_more, "1.2.4");
  EXPECT_FALSE(flood.Take(&one_more));
  const StudyList flooded = flood.Finish();
  EXPECT_EQ(flooded.rows.size(), kMaxStudyAnswers);
  EXPECT_EQ(flooded.warning,
            "more than 1000 studies match; the first 1000 the peer sent are "
            "listed (narrow the search)");

  // A search without answers says nothing.
  StudyAnswers none(StudyQuery{});
  EXPECT_TRUE(none.Finish().warning.empty());
}

TEST(RetrieveTally, WhatTheResponsesSayOnceTheLastCame) {
  const struct {
    const char* what;
    std::vector<RetrieveAnswer> answers;
    unsigned arrived;
    bool finished;
    unsigned missing;
    std::string warning;
  } cases[] = {
      {"whole", {{0xff00, 2, 1, 0, 0}, {0xff00, 1, 2, 0, 0}, {0x0000, 0, 3, 0, 0}}, 3, true, 0, ""},
      {"counts left out of the final response",
       {{0xff00, 1, 1, 0, 0}, {0x0000, 0, 0, 0, 0}},
       2,
       true,
       0,
       ""},
      {"one failed",
       {{0xff00, 1, 1, 0, 0}, {0xb000, 0, 1, 1, 0}},
       1,
       true,
       1,
       "1 objects were not sent by the peer (status 0xB000)"},
      {"a warning without a count",
       {{0xb000, 0, 2, 0, 0}},
       2,
       true,
       0,
       "0 objects were not sent by the peer (status 0xB000)"},
      {"counted as sent, never came",
       {{0x0000, 0, 5, 0, 0}},
       3,
       true,
       2,
       "0 objects were not sent by the peer (status 0x0000); it counts 5 as sent, 3 arrived"},
      {"no final answer", {{0xff00, 9, 0, 0, 0}, {0xff01, 8, 1, 0, 0}}, 1, false, 0, ""},
      {"failed to the end",
       {{0xc000, 0, 0, 4, 0}},
       0,
       true,
       4,
       "4 objects were not sent by the peer (status 0xC000)"},
  };
  for (const auto& c : cases) {
    RetrieveTally tally;
    for (const RetrieveAnswer& a : c.answers) tally.Take(a);
    EXPECT_EQ(tally.finished(), c.finished) << c.what;
    EXPECT_EQ(tally.remaining(), c.answers.back().remaining) << c.what;
    EXPECT_EQ(tally.Missing(c.arrived), c.missing) << c.what;
    EXPECT_EQ(tally.Warning(c.arrived), c.warning) << c.what;
  }
}

// Found by the identity fuzz target: the X-ray's original was parsed
// without a look first, and one nested thousands deep ended the program.
TEST(ReadDicomIdentity, ADeeplyNestedOriginalIsRefusedNotFollowed) {
  test::TempDir dir;
  const std::vector<std::uint8_t> bytes = test::DeepDicomFile(test::DeepNesting{});
  const std::string path = dir.File("deep.dcm");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const auto who = ReadDicomIdentity(path);
  ASSERT_FALSE(who.ok());
  EXPECT_NE(who.message().find(path + ": no DICOM file ("), std::string::npos) << who.message();
}

TEST(ReadDicomIdentity, AStudyUidThatIsNoUidIsRefused) {
  test::TempDir dir;
  const struct {
    std::string uid;
    bool ok;
  } cases[] = {{"1.2.826.0.1.3680043.9.7777.100", true}, {"1.2\\1.3", false}, {"1.2.abc", false}};
  for (const auto& c : cases) {
    DcmFileFormat ff;
    PutStudy(*ff.getDataset());
    PutRaw(*ff.getDataset(), DCM_StudyInstanceUID, c.uid);
    ff.getDataset()->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.7");
    ff.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.3.4");
    const std::string path = dir.File("o.dcm");
    ASSERT_TRUE(ff.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    const auto who = ReadDicomIdentity(path);
    EXPECT_EQ(who.ok(), c.ok) << c.uid << ": " << who.message();
    if (who.ok())
      EXPECT_EQ(who->study_uid, c.uid);
    else
      EXPECT_NE(who.message().find("is not a valid UID"), std::string::npos) << who.message();
  }
}

// An answer's bytes become a data set only after the walk: nested too deep
// in either encoding is refused with the walk's reason, an empty answer is
// an empty data set, a plain one parses in its own encoding, one cut short
// is refused, and a transfer syntax that is not a plain one gives nothing.
TEST(StudyAnswerFromBytes, WalksTheBytesBeforeTheyAreParsed) {
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit);
    const char* syntax = implicit ? test::kImplicitLittleUid : test::kExplicitLittleUid;
    test::DeepNesting deep;
    deep.depth = 10000;
    deep.implicit_vr = implicit;
    std::string refusal;
    EXPECT_EQ(StudyAnswerFromBytes(test::DeepDataset(deep), syntax, refusal), nullptr);
    EXPECT_EQ(refusal, "a study answer is refused: sequences are nested more than 64 deep");

    deep.depth = 3;
    refusal.clear();
    const auto shallow = StudyAnswerFromBytes(test::DeepDataset(deep), syntax, refusal);
    ASSERT_NE(shallow, nullptr) << refusal;
    OFString id;
    EXPECT_TRUE(shallow->findAndGetOFString(DCM_PatientID, id).good());
    EXPECT_EQ(id, "1042");

    const auto empty = StudyAnswerFromBytes({}, syntax, refusal);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->card(), 0u);
  }
  // An element declaring 2 GB in an answer of a few bytes: refused, not
  // allocated when its value is asked for.
  std::string refusal;
  EXPECT_EQ(StudyAnswerFromBytes({0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x80, 'A', 'B'},
                                 test::kImplicitLittleUid, refusal),
            nullptr);
  EXPECT_EQ(refusal, "a study answer is cut short");
  EXPECT_EQ(StudyAnswerFromBytes({0x08, 0x00}, test::kDeflatedUid, refusal), nullptr);
  EXPECT_EQ(StudyAnswerFromBytes({0x08, 0x00}, "1.2.3.4", refusal), nullptr);
}

}  // namespace
}  // namespace vx
