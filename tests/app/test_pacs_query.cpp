// The RETRIEVE FROM PACS query as the open case fills it, and its dates.
#include <gtest/gtest.h>

#include "pacsdlg.h"

namespace {

TEST(PacsQuery, FilledFromTheCase) {
  struct Row {
    CasePatient patient;
    const char *id, *name, *from;
  };
  const Row rows[] = {
      {{"1042", "Jane Doe", "05/07/94"}, "1042", "Doe*", "05/07/1994"},
      {{"1042", "Jane Doe", "05/07/24"}, "1042", "Doe*", "05/07/2024"},  // not in the future
      {{"7", "Doe, Jane Mary", "12/31/2019"}, "7", "Doe*", "12/31/2019"},
      {{"7", "  Smith  ", "1/2/2020"}, "7", "Smith*", ""},  // no date the dialog takes
      {{"7", "O*Brien", "02/30/2020"}, "7", "", ""},        // no wildcard from the case
  };
  for (const Row& r : rows) {
    const PacsQueryFields f = QueryFieldsOf(r.patient, 2026);
    EXPECT_EQ(f.patient_id, r.id) << r.patient.name;
    EXPECT_EQ(f.name, r.name) << r.patient.name;
    EXPECT_EQ(f.date_from, r.from) << r.patient.xray_date;
  }
}

TEST(PacsQuery, DatesAsDicomWritesThem) {
  EXPECT_EQ(DicomDateOf("06/20/2024", 2026), "20240620");
  EXPECT_EQ(DicomDateOf(" 02/29/24 ", 2026), "20240229");
  EXPECT_EQ(DicomDateOf("02/29/27", 2026), std::nullopt);  // 1927: no leap year either way
  EXPECT_EQ(DicomDateOf("", 2026), "");
  EXPECT_EQ(DicomDateOf("2024-06-20", 2026), std::nullopt);
  EXPECT_EQ(DicomDateOf("13/01/2024", 2026), std::nullopt);
}

}  // namespace
