/*
 * Checks how a patient record travels between its in-memory fields, the patinfo.dat text and the
 * case list, and which records the new-case and edit-case dialogs refuse. A record is filled field
 * by field, encoded to six lines, parsed back and compared, either in memory or through a file in
 * a temporary folder. The name owns the whole first line, while the other five fields are tokens
 * split at white space, which explains most of the limits tested here. The dialog tables compare
 * complete messages, so they pin the wording as well as the order of the checks.
 */
#include "casefiles/patient_info.h"

#include <gtest/gtest.h>

#include <string>

#include "file_size_limit.h"
#include "support/temp_dir.h"

namespace {

using vx::test::ReadFile;
using vx::test::TempDir;

// The arguments follow the order of the lines in the file: name, number, years, months, sex, date.
// All six are plain strings, so a swapped pair still compiles and shows up only as a wrong test
// result. Filling goes through SetPatientField, so over-long text is cut here just as it is for
// any other caller.
vx::PatientRecord Record(const char* name, const char* number, const char* years,
                         const char* months, const char* sex, const char* date) {
  vx::PatientRecord r;
  vx::SetPatientField(r.Name, name);
  vx::SetPatientField(r.PatientNumber, number);
  vx::SetPatientField(r.AgeYears, years);
  vx::SetPatientField(r.AgeMonths, months);
  vx::SetPatientField(r.Sex, sex);
  vx::SetPatientField(r.XRayDate, date);
  return r;
}

// A record that passes both dialogs and the encoder. Each call builds a fresh one, so a test can
// spoil a single field and know that this field caused the refusal.
vx::PatientRecord JaneDoe() { return Record("Jane Doe", "1042", "12", "3", "f", "05/07/94"); }

// Compares the fields as C strings, so bytes behind the terminator do not matter. The checks are
// EXPECT, not ASSERT, so one run reports all differing fields.
void ExpectSameRecord(const vx::PatientRecord& a, const vx::PatientRecord& b) {
  EXPECT_STREQ(a.Name, b.Name);
  EXPECT_STREQ(a.PatientNumber, b.PatientNumber);
  EXPECT_STREQ(a.AgeYears, b.AgeYears);
  EXPECT_STREQ(a.AgeMonths, b.AgeMonths);
  EXPECT_STREQ(a.Sex, b.Sex);
  EXPECT_STREQ(a.XRayDate, b.XRayDate);
}

TEST(PatientInfo, JaneDoeIsWrittenAsSixCrLfLinesAndReadBack) {
  TempDir dir;
  ASSERT_TRUE(vx::WritePatientInfo(dir.File("patinfo.dat"), JaneDoe()).ok());
  // The byte-exact comparison fixes the line ends as CR LF and requires one after the last field
  // too.
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), "Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n");
  auto back = vx::ReadPatientInfo(dir.File("patinfo.dat"));
  ASSERT_TRUE(back.ok()) << back.message();
  ExpectSameRecord(*back, JaneDoe());

  auto entry = vx::ReadCaseListEntry(dir.File("patinfo.dat"));
  ASSERT_TRUE(entry.ok()) << entry.message();
  // The number is right-aligned in eight columns, so 1042 gets four leading spaces, and a tab
  // separates it from the name.
  EXPECT_EQ(entry->line, "    1042\tJane Doe");
  EXPECT_EQ(entry->number, 1042);
}

TEST(PatientInfo, ReadsLfFilesAndTokensSpreadOverLines) {
  // After the name line, line ends count as ordinary white space: "1042 12" supplies number and
  // years, the blank line is skipped, and the tab separates months from sex. The last token needs
  // no line end behind it.
  auto r = vx::ParsePatientInfo("Jane Doe\n1042 12\n\n3\tf\n05/07/94", "patinfo.dat");
  ASSERT_TRUE(r.ok()) << r.message();
  ExpectSameRecord(*r, JaneDoe());
}

TEST(PatientInfo, LongNameIsCutAt79AndTheRestOfItsLineDropped) {
  std::string name79(79, 'N');
  // If the cut merely stopped after 79 characters, the next token read would be "overflow" and all
  // later fields would shift by one. The parser therefore has to skip to the end of the name line
  // first.
  std::string text = name79 + "overflow words\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n";
  auto r = vx::ParsePatientInfo(text, "patinfo.dat");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(std::string(r->Name), name79);
  EXPECT_STREQ(r->PatientNumber, "1042");  // not "overflow"
  EXPECT_STREQ(r->XRayDate, "05/07/94");

  auto entry = vx::ParseCaseListEntry(text, "patinfo.dat");
  ASSERT_TRUE(entry.ok()) << entry.message();
  EXPECT_EQ(entry->line, "    1042\t" + name79);

  // Exactly 79 characters is a whole name and survives the round trip.
  auto full = JaneDoe();
  vx::SetPatientField(full.Name, name79);
  auto encoded = vx::EncodePatientInfo(full);
  ASSERT_TRUE(encoded.ok());
  auto again = vx::ParsePatientInfo(*encoded, "patinfo.dat");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(std::string(again->Name), name79);
}

TEST(PatientInfo, MissingFieldsAndFilesAreErrorsNamingTheFile) {
  // The second string is the first field found missing, in file order. Empty text and a name
  // without a line end both report the patient number, so an empty name is not itself an error for
  // the parser.
  const std::pair<const char*, const char*> cases[] = {
      {"Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n", "X-ray date is missing"},
      {"Jane Doe\r\n", "patient number is missing"},
      {"", "patient number is missing"},
      {"Jane Doe", "patient number is missing"},
  };
  for (const auto& [text, why] : cases) {
    auto r = vx::ParsePatientInfo(text, "cases/1042/patinfo.dat");
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.message().find("cases/1042/patinfo.dat"), std::string::npos) << r.message();
    EXPECT_NE(r.message().find(why), std::string::npos) << r.message();
  }
  // All six fields are present here, so the refusal can only come from the token of 256
  // characters, one more than the 255 bytes a field holds. A token that is too long is an error,
  // whereas a long name is cut.
  auto token = vx::ParsePatientInfo("N\r\n" + std::string(256, '1') + "\r\n12 3 f d\r\n", "p.dat");
  EXPECT_FALSE(token.ok());

  TempDir dir;
  auto missing = vx::ReadPatientInfo(dir.File("patinfo.dat"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("patinfo.dat"), std::string::npos);
}

TEST(PatientInfo, CaseListNeedsANumberAfterTheName) {
  // The case list takes the leading digits, so "12abc" is listed as 12, padded to eight columns.
  // The new-case dialog is stricter and refuses the same text.
  auto trailing = vx::ParseCaseListEntry("Max\r\n12abc\r\n", "patinfo.dat");
  ASSERT_TRUE(trailing.ok());
  EXPECT_EQ(trailing->line, "      12\tMax");
  // Nine digits exceed the eight columns; the column grows and no digit is lost.
  auto wide = vx::ParseCaseListEntry("Max\r\n123456789\r\n", "patinfo.dat");
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->line, "123456789\tMax");
  // The three refusals differ: no leading digit, a value beyond a 32-bit integer, and no number at
  // all.
  EXPECT_FALSE(vx::ParseCaseListEntry("Max\r\nabc\r\n", "patinfo.dat").ok());
  EXPECT_FALSE(vx::ParseCaseListEntry("Max\r\n99999999999\r\n", "patinfo.dat").ok());
  EXPECT_FALSE(vx::ParseCaseListEntry("Max\r\n", "patinfo.dat").ok());
}

// A 79-letter name from an older Windows-1252 file takes up to three times
// the bytes once an edit stores it in UTF-8; the limit counts characters, so
// it still fits, and no cut ends inside a character.
TEST(PatientInfo, NameLimitCountsCharactersOfWindows1252AndUtf8Names) {
  // The byte 0xFC cannot occur in valid UTF-8, so the first string has to be counted byte by byte,
  // while the second has to be counted by its multi-byte characters.
  std::string legacy, utf8;
  for (int i = 0; i < 79; ++i) {
    legacy += i % 2 == 0 ? "\xfc" : "\x80";  // u-umlaut, euro
    utf8 += i % 2 == 0 ? "\xC3\xBC" : "\xE2\x82\xAC";
  }
  // Even indexes 0 to 78 give 40 two-byte characters and odd ones 39 three-byte characters: 80 +
  // 117 = 197 bytes. That is far beyond 79 but still within the 255 bytes of a field.
  ASSERT_EQ(utf8.size(), 40u * 2 + 39u * 3);

  auto old_file =
      vx::ParsePatientInfo(legacy + "\r\n1042\r\n12\r\n3\r\nf\r\n05/07/94\r\n", "patinfo.dat");
  ASSERT_TRUE(old_file.ok()) << old_file.message();
  // The old bytes are kept as they stand; reading does not convert them to UTF-8.
  EXPECT_EQ(std::string(old_file->Name), legacy);

  auto edited = JaneDoe();
  vx::SetPatientField(edited.Name, utf8);
  EXPECT_EQ(std::string(edited.Name), utf8);
  EXPECT_EQ(vx::VerifyEditCase(edited), std::nullopt);
  auto encoded = vx::EncodePatientInfo(edited);
  ASSERT_TRUE(encoded.ok()) << encoded.message();
  auto again = vx::ParsePatientInfo(*encoded, "patinfo.dat");
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(std::string(again->Name), utf8);

  // One character more is refused, whichever encoding, and a long UTF-8 line
  // in a file is cut after its 79th character, not its 79th byte.
  auto longer = JaneDoe();
  // The 80 characters take 199 bytes and fit the field whole, so SetPatientField cuts nothing and
  // the refusal must come from the character count.
  vx::SetPatientField(longer.Name, utf8 + "\xC3\xBC");
  EXPECT_EQ(vx::VerifyEditCase(longer)->caption, "INVALID PATIENT NAME");
  EXPECT_FALSE(vx::EncodePatientInfo(longer).ok());
  auto cut = vx::ParseCaseListEntry(utf8 + "\xC3\xBC\xC3\xBC\r\n1042\r\n", "patinfo.dat");
  ASSERT_TRUE(cut.ok()) << cut.message();
  EXPECT_EQ(cut->name, utf8);

  // A field holds 255 bytes: text past them is cut before the character
  // that would not fit whole.
  vx::PatientRecord r;
  // The text is 254 + 2 = 256 bytes. Byte 255 alone would hold half of the umlaut, so the copy
  // stops at 254 and leaves one byte unused.
  vx::SetPatientField(r.Name, std::string(254, 'a') + "\xC3\xBC");
  EXPECT_EQ(std::string(r.Name), std::string(254, 'a'));
}

TEST(PatientInfo, RecordsThatWouldNotReadBackAreNotWritten) {
  TempDir dir;
  // The old content stands in for an earlier save; the last check of this test shows that a
  // refused record leaves it untouched.
  dir.Write("patinfo.dat", "old\r\n");
  auto broken = JaneDoe();
  // A line break inside the name would end the name line early, and "Doe" would be read back as
  // the patient number.
  vx::SetPatientField(broken.Name, "Jane\r\nDoe");
  EXPECT_FALSE(vx::WritePatientInfo(dir.File("patinfo.dat"), broken).ok());
  auto spaced = JaneDoe();
  // Spaces split a token: this date would come back as "05". An empty date would come back as a
  // missing field, so the encoder refuses that as well.
  vx::SetPatientField(spaced.XRayDate, "05 07 94");
  EXPECT_FALSE(vx::EncodePatientInfo(spaced).ok());
  auto empty = JaneDoe();
  vx::SetPatientField(empty.XRayDate, "");
  EXPECT_FALSE(vx::EncodePatientInfo(empty).ok());
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), "old\r\n");
}

TEST(PatientInfo, FailedWriteKeepsThePreviousFile) {
  TempDir dir;
  dir.Write("patinfo.dat", "Old Name\r\n7\r\n40\r\n0\r\nm\r\n01/01/90\r\n");
  // The status is declared outside the block because the size limit lives only inside it; the
  // checks and the file read below run after the limit object is gone.
  vx::Status s = vx::Status::Ok();
  {
    // The encoded record has 36 bytes, so a limit of 8 makes the write fail partway and not at the
    // validation step.
    vx::test::FileSizeLimit limit(8);
    s = vx::WritePatientInfo(dir.File("patinfo.dat"), JaneDoe());
  }
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("patinfo.dat"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("patinfo.dat")), "Old Name\r\n7\r\n40\r\n0\r\nm\r\n01/01/90\r\n");
}

// These are the expected messages, text first and caption second. Several share a caption, such as
// both age messages and the three name messages, so comparing the caption alone could not tell the
// checks apart.
const vx::DialogMessage kSex{"Patient Sex field must be either 'm' or 'f'", "INVALID PATIENT SEX"};
const vx::DialogMessage kYears{"Patient Age Years field must be a number between 9 and 150",
                               "INVALID PATIENT AGE"};
const vx::DialogMessage kMonths{"Patient Age Months field must be a number between 0 and 11",
                                "INVALID PATIENT AGE"};
const vx::DialogMessage kNumber{
    "A valid patient number MUST be specified\nbefore a new case can be saved",
    "INVALID PATIENT NUMBER"};
const vx::DialogMessage kDate{
    "X-Ray Date field must be a real date\nwritten mm/dd/yy or mm/dd/yyyy", "INVALID X-RAY DATE"};
const vx::DialogMessage kNoName{"Patient Name field must be filled in", "INVALID PATIENT NAME"};
const vx::DialogMessage kBreak{"Patient Name field may not contain line breaks",
                               "INVALID PATIENT NAME"};
const vx::DialogMessage kLong{"Patient Name field may not be longer than 79 characters",
                              "INVALID PATIENT NAME"};

TEST(CaseDialogs, NewCaseChecksInTheDialogsOrder) {
  struct Case {
    const char* what;
    vx::PatientRecord record;
    // Holds nullopt when the dialog must accept the record.
    std::optional<vx::DialogMessage> want;
  };
  const std::string long_name(80, 'a');
  // Most rows spoil one field of an otherwise valid record. Trailing letters are tolerated in the
  // years but not in the number, a leading plus is refused in the years, and 2147483648 is one
  // above the largest 32-bit integer. The last two rows spoil several fields at once to fix the
  // order: sex comes before age, and age before number.
  const Case cases[] = {
      {"valid", JaneDoe(), std::nullopt},
      {"sex F", Record("A", "1", "12", "3", "F", "05/07/94"), std::nullopt},
      {"sex M", Record("A", "1", "12", "3", "M", "05/07/94"), std::nullopt},
      {"sex x", Record("A", "1", "12", "3", "x", "05/07/94"), kSex},
      {"sex ff", Record("A", "1", "12", "3", "ff", "05/07/94"), kSex},
      {"sex empty", Record("A", "1", "12", "3", "", "05/07/94"), kSex},
      {"age 8", Record("A", "1", "8", "3", "m", "05/07/94"), kYears},
      {"age 151", Record("A", "1", "151", "3", "m", "05/07/94"), kYears},
      {"age 9", Record("A", "1", "9", "3", "m", "05/07/94"), std::nullopt},
      {"age 150", Record("A", "1", "150", "3", "m", "05/07/94"), std::nullopt},
      {"age 12abc", Record("A", "1", "12abc", "3", "m", "05/07/94"), std::nullopt},
      {"age +12", Record("A", "1", "+12", "3", "m", "05/07/94"), kYears},
      {"age space", Record("A", "1", "12 5", "3", "m", "05/07/94"), kYears},
      {"months 12", Record("A", "1", "12", "12", "m", "05/07/94"), kMonths},
      {"months 0", Record("A", "1", "12", "0", "m", "05/07/94"), std::nullopt},
      {"months 11", Record("A", "1", "12", "11", "m", "05/07/94"), std::nullopt},
      {"months -1", Record("A", "1", "12", "-1", "m", "05/07/94"), kMonths},
      {"months empty", Record("A", "1", "12", "", "m", "05/07/94"), kMonths},
      {"number 0", Record("A", "0", "12", "3", "m", "05/07/94"), kNumber},
      {"number -5", Record("A", "-5", "12", "3", "m", "05/07/94"), kNumber},
      {"number path", Record("A", "1/../x", "12", "3", "m", "05/07/94"), kNumber},
      {"number 12abc", Record("A", "12abc", "12", "3", "m", "05/07/94"), kNumber},
      {"number empty", Record("A", "", "12", "3", "m", "05/07/94"), kNumber},
      {"number too wide", Record("A", "2147483648", "12", "3", "m", "05/07/94"), kNumber},
      {"number 007", Record("A", "007", "12", "3", "m", "05/07/94"), std::nullopt},
      {"date with spaces", Record("A", "1", "12", "3", "m", "05 07 94"), kDate},
      {"date empty", Record("A", "1", "12", "3", "m", ""), kDate},
      {"name with line break", Record("A\nB", "1", "12", "3", "m", "05/07/94"), kBreak},
      {"name too long", Record(long_name.c_str(), "1", "12", "3", "m", "05/07/94"), kLong},
      {"name empty", Record("", "1", "12", "3", "m", "05/07/94"), kNoName},
      {"name blank", Record("  ", "1", "12", "3", "m", "05/07/94"), kNoName},
      {"name of 79", Record(std::string(79, 'a').c_str(), "1", "12", "3", "m", "05/07/94"),
       std::nullopt},
      {"date dd/mm/yy", Record("A", "1", "12", "3", "m", "13/05/94"), kDate},
      {"date four-digit year", Record("A", "1", "12", "3", "m", "12/31/1999"), std::nullopt},
      {"date in words", Record("A", "1", "12", "3", "m", "May-7-94"), kDate},
      // The first failing check is the one shown.
      {"sex before age", Record("A", "0", "8", "12", "x", "05/07/94"), kSex},
      {"age before number", Record("A", "0", "8", "3", "m", "05/07/94"), kYears},
  };
  for (const auto& c : cases) {
    auto got = vx::VerifyNewCase(c.record);
    // EXPECT lets the loop go on after a mismatch, so the row label is needed to tell which case
    // failed.
    EXPECT_EQ(got, c.want) << c.what << ": " << (got ? got->text : "accepted");
  }
}

TEST(CaseDialogs, EditCaseSkipsThePatientNumberRangeButChecksTheRest) {
  // Editing accepts the numbers "0" and "12abc", both of which a new case refuses.
  EXPECT_EQ(vx::VerifyEditCase(Record("A", "0", "12", "3", "m", "05/07/94")), std::nullopt);
  EXPECT_EQ(vx::VerifyEditCase(Record("A", "12abc", "12", "3", "m", "05/07/94")), std::nullopt);
  EXPECT_EQ(vx::VerifyEditCase(Record("A", "1", "151", "3", "m", "05/07/94")), kYears);
  EXPECT_EQ(vx::VerifyEditCase(Record("A", "1", "12", "3", "q", "05/07/94")), kSex);
  EXPECT_EQ(vx::VerifyEditCase(Record("A", "1", "12", "3", "m", "")), kDate);
  // Every accepted record can be written and read back unchanged.
  auto accepted = Record("Dr. O'Neil, Jr", "1", "150", "11", "F", "12/31/99");
  ASSERT_EQ(vx::VerifyEditCase(accepted), std::nullopt);
  auto text = vx::EncodePatientInfo(accepted);
  ASSERT_TRUE(text.ok());
  auto back = vx::ParsePatientInfo(*text, "patinfo.dat");
  ASSERT_TRUE(back.ok());
  ExpectSameRecord(*back, accepted);
}

}  // namespace

namespace {

TEST(CaseDialogs, XRayDatesMustBeRealCalendarDates) {
  struct Case {
    const char* text;
    bool real;
  };
  // Leap days decide the less obvious rows: 1900 is divisible by 100 but not by 400, so 02/29/1900
  // is refused, while 2000 passes. As 02/29/00 is accepted, a year of 00 cannot mean 1900. Month
  // and day need two digits, the year two or four, and even a trailing space is refused.
  const Case cases[] = {
      {"05/07/94", true},     {"12/31/1999", true}, {"01/01/00", true},   {"02/29/96", true},
      {"02/29/95", false},    {"02/29/00", true},   {"02/29/2000", true}, {"02/29/1900", false},
      {"02/28/1900", true},   {"04/31/94", false},  {"04/30/94", true},   {"00/10/94", false},
      {"13/01/94", false},    {"01/00/94", false},  {"1/7/94", false},    {"05/07/994", false},
      {"05/07/19944", false}, {"05-07-94", false},  {"05/07/9a", false},  {"", false},
      {"05/07/94 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(vx::IsXRayDate(c.text), c.real) << c.text;
}

// Files written before the dates were checked keep whatever they hold.
TEST(PatientInfo, StoredDatesOfAnyFormReadBackAsStored) {
  // Neither the parser nor the encoder applies the calendar check of the dialogs. If they did, an
  // old case holding such a date could no longer be opened or rewritten.
  for (const char* date : {"7-May-1994", "05/07/1994", "x"}) {
    const std::string text = std::string("Jane Doe\r\n1042\r\n12\r\n3\r\nf\r\n") + date + "\r\n";
    auto record = vx::ParsePatientInfo(text, "patinfo.dat");
    ASSERT_TRUE(record.ok()) << record.message();
    EXPECT_STREQ(record->XRayDate, date);
    auto again = vx::EncodePatientInfo(*record);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, text);
  }
}

}  // namespace
