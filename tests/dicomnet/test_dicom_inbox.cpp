/*
 * Checks how a received DICOM object is judged and where it would be filed. The first tests cover
 * the pure helpers that turn a patient ID and an instance UID into a path below the inbox. The
 * others write a small object into a temporary folder, pass it to CheckReceivedObject with the
 * class and instance named by the request, and look at the object or the refusal that comes back.
 * Each test has its own folder, and inside a loop the same file name is overwritten on each pass.
 */
#include <gtest/gtest.h>

#include "dicom_fixture.h"
#include "dicomnet/dicom_inbox.h"
#include "support/deep_dicom.h"
#include "support/temp_dir.h"

namespace vx {
namespace {

using test::TempDir;
using test::TestObject;
using test::WriteTestObject;

TEST(InboxPatientFolder, PlainIdsAsTheyAreEverythingElseHashed) {
  EXPECT_EQ(InboxPatientFolder("1042"), "1042");
  EXPECT_EQ(InboxPatientFolder("AB12cd"), "AB12cd");
  EXPECT_EQ(InboxPatientFolder(" 1042 "), "1042");  // DICOM pads values with spaces
  // Empty, parent folder, separators of both kinds, an inner space, a non-ASCII letter and a
  // leading dash: none may reach the file system as it is.
  for (const char* unsafe : {"", "..", "../etc", "a/b", "12 34", "x\\y", "Ä1", "-1"}) {
    const std::string folder = InboxPatientFolder(unsafe);
    // "id-" and 16 hex digits: 3 + 16 = 19 characters, whatever the length of the ID.
    EXPECT_EQ(folder.size(), 19u) << unsafe;
    EXPECT_EQ(folder.rfind("id-", 0), 0u) << unsafe;
    EXPECT_EQ(folder.find_first_not_of("id-0123456789abcdef"), std::string::npos) << unsafe;
  }
  EXPECT_EQ(InboxPatientFolder("a/b"), InboxPatientFolder("a/b"));  // one patient, one folder
  EXPECT_NE(InboxPatientFolder("a/b"), InboxPatientFolder("a/c"));
  // All digits, so only the length of 65 can keep this ID from being used as it is.
  EXPECT_NE(InboxPatientFolder(std::string(65, '1')), std::string(65, '1'));
}

TEST(IsValidUid, DigitsInDottedParts) {
  for (const char* good : {"1", "1.2.840.10008.5.1.4.1.1.7", "0.0"})
    EXPECT_TRUE(IsValidUid(good)) << good;
  for (const char* bad : {"", ".1", "1.", "1..2", "1.2a", "1.2/../3", "1.2 3"})
    EXPECT_FALSE(IsValidUid(bad)) << bad;
  // 64 characters is the longest UID DICOM allows; one more is refused.
  EXPECT_TRUE(IsValidUid(std::string(64, '1')));
  EXPECT_FALSE(IsValidUid(std::string(65, '1')));
}

TEST(InboxObjectPath, BelowTheInboxByPatientAndInstance) {
  EXPECT_EQ(InboxObjectPath("/r", "1042", "1.2.3"),
            std::filesystem::path("/r/inbox/1042/1.2.3.dcm"));
}

TEST(CheckReceivedObject, AcceptsACompleteRadiograph) {
  TempDir dir;
  for (E_TransferSyntax xfer :
       {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit, EXS_BigEndianExplicit}) {
    TestObject o;
    o.xfer = xfer;
    // 4:2:2 stores 2 bytes per pixel although SamplesPerPixel is 3: 32 x 48 x 2 = 3072 bytes. A
    // length check that multiplied by 3 would expect 4608 and refuse this complete image.
    o.ybr_422 = xfer == EXS_LittleEndianImplicit;  // a radiograph exported in colour
    // Differs from the fixture's default, so the ID compared below must have come from the file.
    o.patient_id = "P77";
    ASSERT_TRUE(WriteTestObject(dir.File("a.dcm"), o));
    InboxObject object;
    InboxRefusal refusal;
    // ASSERT, since the fields of object mean nothing after a refusal.
    ASSERT_TRUE(CheckReceivedObject(dir.File("a.dcm"), o.sop_class_uid, o.sop_instance_uid, object,
                                    refusal))
        << refusal.reason;
    EXPECT_EQ(object.patient_id, "P77");
    EXPECT_EQ(object.sop_instance_uid, o.sop_instance_uid);
  }
}

TEST(CheckReceivedObject, RefusesWhatCannotBeFiledWithTheStatusToAnswer) {
  TempDir dir;
  // object is what the file contains; request_class and request_instance are what the sender
  // announced. Keeping them apart lets a case make the two disagree.
  struct Case {
    const char* what;
    TestObject object;
    std::string request_class, request_instance;
    std::uint16_t status;
  };
  TestObject base;
  TestObject truncated = base;
  // 64 bytes are 32 pixels of 16 bits, so 1504 of the 1536 pixels are written while Rows and
  // Columns still promise all of them.
  truncated.drop_pixel_bytes = 64;
  TestObject truncated_ybr = base;
  truncated_ybr.ybr_422 = true;
  truncated_ybr.drop_pixel_bytes = 64;
  TestObject bad_uid = base;
  // As a file name this would climb out of the patient's folder: inbox/1042/1.2.3/../../x.dcm is
  // inbox/x.dcm. Its case sends the same UID in the request, so a mismatch cannot be the cause of
  // the refusal.
  bad_uid.sop_instance_uid = "1.2.3/../../x";
  TestObject not_image_class = base;
  // The request names the CT class as well, so file and request agree and the class itself has to
  // be refused.
  not_image_class.sop_class_uid = UID_CTImageStorage;
  TestObject no_size = base;
  // With 0 rows the fixture writes no pixels, which agrees with 0 x 48; comparing lengths alone
  // would accept it.
  no_size.rows = 0;
  TestObject two_patients = base;
  two_patients.patient_id = "a\\..\\b";  // the first value alone would file it under "a"
  const std::vector<Case> cases = {
      {"truncated pixel data", truncated, base.sop_class_uid, base.sop_instance_uid,
       kStatusDataSetDoesNotMatchSopClass},
      {"truncated 4:2:2 colour", truncated_ybr, base.sop_class_uid, base.sop_instance_uid,
       kStatusDataSetDoesNotMatchSopClass},
      {"UID naming a path", bad_uid, base.sop_class_uid, bad_uid.sop_instance_uid,
       kStatusDataSetDoesNotMatchSopClass},
      {"instance differs from the request", base, base.sop_class_uid, "1.2.3",
       kStatusDataSetDoesNotMatchSopClass},
      {"class differs from the request", base, UID_DigitalXRayImageStorageForPresentation,
       base.sop_instance_uid, kStatusDataSetDoesNotMatchSopClass},
      {"not a radiograph class", not_image_class, UID_CTImageStorage, base.sop_instance_uid,
       kStatusDataSetDoesNotMatchSopClass},
      {"no image size", no_size, base.sop_class_uid, base.sop_instance_uid,
       kStatusDataSetDoesNotMatchSopClass},
      {"several patient IDs", two_patients, base.sop_class_uid, base.sop_instance_uid,
       kStatusDataSetDoesNotMatchSopClass},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTestObject(dir.File("o.dcm"), c.object)) << c.what;
    // Kept to show that a refused file is left byte for byte as it was.
    const std::string before = test::ReadBytes(dir.File("o.dcm"));
    InboxObject object;
    InboxRefusal refusal;
    // EXPECT lets the remaining cases run after a failure; the case's text in each message tells
    // which one it was.
    EXPECT_FALSE(CheckReceivedObject(dir.File("o.dcm"), c.request_class, c.request_instance, object,
                                     refusal))
        << c.what;
    EXPECT_EQ(refusal.status, c.status) << c.what;
    EXPECT_FALSE(refusal.reason.empty()) << c.what;
    EXPECT_EQ(test::ReadBytes(dir.File("o.dcm")), before) << c.what;
  }
  // Text that is no DICOM at all.
  dir.Write("text.dcm", "this is a note, not an image");
  InboxObject object;
  InboxRefusal refusal;
  EXPECT_FALSE(CheckReceivedObject(dir.File("text.dcm"), base.sop_class_uid, base.sop_instance_uid,
                                   object, refusal));
  // A file that cannot be read as DICOM gets a different status from one that parses but does not
  // fit its class or request.
  EXPECT_EQ(refusal.status, kStatusCannotUnderstand);
}

// 6000 levels of sequences overflowed the stack of DCMTK's parse and ended
// the node with every association in flight.
TEST(CheckReceivedObject, SequencesNestedThousandsDeepAreRefusedUnparsed) {
  TempDir dir;
  const std::vector<std::uint8_t> deep = test::DeepDicomFile(test::DeepNesting{});
  dir.Write("deep.dcm", deep);
  InboxObject object;
  InboxRefusal refusal;
  EXPECT_FALSE(CheckReceivedObject(dir.File("deep.dcm"), UID_DigitalXRayImageStorageForPresentation,
                                   test::kDeepSopInstance, object, refusal));
  EXPECT_EQ(refusal.status, kStatusCannotUnderstand);
  // The exact text matters: the status alone is also given for plain text, so only the reason
  // shows that the depth limit made the refusal.
  EXPECT_EQ(refusal.reason,
            "the data set cannot be parsed: sequences are nested more than 64 deep");
}

}  // namespace
}  // namespace vx
