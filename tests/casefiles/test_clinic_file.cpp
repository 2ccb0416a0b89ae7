/*
 * Checks how a clinic's name, address and doctor travel to and from a text file of KEY=value
 * lines. One test writes a real file, compares its exact bytes and reads it back; the others look
 * at missing, unknown and refused input, mostly by handing text straight to the parser together
 * with the name its messages should begin with.
 */
#include "casefiles/clinic_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace vx {
namespace {

TEST(ClinicFile, DetailsGoThroughTheFileAndBack) {
  test::TempDir dir;
  const std::string path = dir.File(kClinicFileName);
  const ClinicDetails d{"Riverside Orthodontics", "12 Quay Street, Örebro", "Dr. A. Example"};
  ASSERT_TRUE(WriteClinicFile(path, d).ok());
  EXPECT_EQ(test::ReadFile(path),
            "NAME=Riverside Orthodontics\r\nADDRESS=12 Quay Street, Örebro\r\n"
            "DOCTOR=Dr. A. Example\r\n");
  const Result<ClinicDetails> back = ReadClinicFile(path);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->name, d.name);
  EXPECT_EQ(back->address, d.address);
  EXPECT_EQ(back->doctor, d.doctor);
}

TEST(ClinicFile, MissingFileAndKeysAreEmptyFields) {
  test::TempDir dir;
  const Result<ClinicDetails> none = ReadClinicFile(dir.File(kClinicFileName));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  // An unknown key and a line without an equals sign are both skipped rather than refused, and a
  // bare LF ends a line as well as CRLF does.
  const Result<ClinicDetails> some =
      ParseClinicDetails("DOCTOR=Dr. B\nLOGO=later\nno equals sign\n", "clinic.txt");
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some->doctor, "Dr. B");
  EXPECT_EQ(some->name, "");
}

TEST(ClinicFile, ControlBytesAndOverlongValuesAreRefusedNamingTheLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"NAME=A\r\nADDRESS=a\tb\r\n", "clinic.txt line 2: a control character in ADDRESS"},
      {"DOCTOR=" + std::string(kClinicFieldMax + 1, 'x') + "\r\n",
       "clinic.txt line 1: DOCTOR longer than 120 bytes"},
  };
  for (const Case& c : cases) {
    const Result<ClinicDetails> r = ParseClinicDetails(c.text, "clinic.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.message);
  }
  // Exactly the maximum length is still accepted, and so is a last line without a line end.
  EXPECT_TRUE(ParseClinicDetails("NAME=" + std::string(kClinicFieldMax, 'x'), "c").ok());
}

}  // namespace
}  // namespace vx
