// The compiled dictionary against DCMTK's own load of its default files, and
// the global dictionary made from it in a fresh process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "acquire/dicom_dictionary.h"
#include "acquire/dicom_dictionary_table.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/oflog/oflog.h"

namespace {

std::string Describe(const DcmDictEntry& e) {
  auto text = [](const char* s) { return s == nullptr ? std::string("(none)") : std::string(s); };
  char key[64];
  std::snprintf(key, sizeof key, "(%04x,%04x)-(%04x,%04x) vr %d vm %d-%d range %d/%d ",
                e.getGroup(), e.getElement(), e.getUpperGroup(), e.getUpperElement(),
                static_cast<int>(e.getEVR()), e.getVMMin(), e.getVMMax(),
                static_cast<int>(e.getGroupRangeRestriction()),
                static_cast<int>(e.getElementRangeRestriction()));
  return key + text(e.getTagName()) + " " + text(e.getStandardVersion()) + " " +
         text(e.getPrivateCreator());
}

// Empty when `made` holds what `loaded` holds: every normal entry found under
// its key and creator with the same fields, the repeating ones in the same
// order (a lookup takes the first that fits).
std::string Difference(DcmDataDictionary& loaded, DcmDataDictionary& made) {
  if (loaded.numberOfNormalTagEntries() != made.numberOfNormalTagEntries() ||
      loaded.numberOfRepeatingTagEntries() != made.numberOfRepeatingTagEntries())
    return "sizes " + std::to_string(loaded.numberOfNormalTagEntries()) + "+" +
           std::to_string(loaded.numberOfRepeatingTagEntries()) + " against " +
           std::to_string(made.numberOfNormalTagEntries()) + "+" +
           std::to_string(made.numberOfRepeatingTagEntries());
  for (auto i = loaded.normalBegin(); i != loaded.normalEnd(); ++i) {
    const DcmDictEntry* m = made.findEntry((*i)->getKey(), (*i)->getPrivateCreator());
    if (m == nullptr) return "missing " + Describe(**i);
    if (Describe(*m) != Describe(**i)) return Describe(**i) + " made as " + Describe(*m);
  }
  auto m = made.repeatingBegin();
  for (auto i = loaded.repeatingBegin(); i != loaded.repeatingEnd(); ++i, ++m)
    if (Describe(**m) != Describe(**i)) return Describe(**i) + " made as " + Describe(**m);
  return "";
}

TEST(DicomDictionaryTable, HoldsWhatDcmtkLoadsFromItsDefaultFiles) {
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  ASSERT_TRUE(vx::acquire::DictionaryFilesAsBuilt());
  ::unsetenv("DCMDICTPATH");
  DcmDataDictionary loaded(OFFalse, OFTrue);
  ASSERT_GT(loaded.numberOfEntries(), 5000);  // the standard's and the private tags
  DcmDataDictionary made(OFFalse, OFFalse);
  vx::acquire::AddDictionaryTable(made);
  EXPECT_EQ(Difference(loaded, made), "");
  // A private tag only the private dictionary names is there with its creator.
  const DcmDictEntry* priv = nullptr;
  for (auto i = loaded.normalBegin(); i != loaded.normalEnd() && priv == nullptr; ++i)
    if ((*i)->getPrivateCreator() != nullptr) priv = *i;
  ASSERT_NE(priv, nullptr);
  const DcmDictEntry* found = made.findEntry(priv->getKey(), priv->getPrivateCreator());
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->getPrivateCreator(), priv->getPrivateCreator());
}

// In a process of its own (the dictionary is made once a process, and only
// while the process has a single thread): 0 when the global dictionary came
// from the table, holds what DCMTK's load holds and DCMDICTPATH is as before.
int GlobalFromTable() {
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  ::unsetenv("DCMDICTPATH");
  vx::acquire::LoadDicomDictionary();
  if (std::getenv("DCMDICTPATH") != nullptr) return 2;
  if (!vx::acquire::DicomDictionaryFromTable()) return 3;
  DcmDataDictionary loaded(OFFalse, OFTrue);
  DcmDataDictionary& global = dcmDataDict.wrlock();
  const std::string diff = Difference(loaded, global);
  dcmDataDict.wrunlock();
  if (!diff.empty()) {
    std::fprintf(stderr, "%s\n", diff.c_str());
    return 4;
  }
  return 0;
}

// A chosen dictionary path is DCMTK's to load, and stays set.
int ChosenPathKept() {
  OFLog::configure(OFLogger::OFF_LOG_LEVEL);
  const std::string path = "/nonexistent/chosen.dic";
  ::setenv("DCMDICTPATH", path.c_str(), 1);
  vx::acquire::LoadDicomDictionary();
  const char* now = std::getenv("DCMDICTPATH");
  if (now == nullptr || path != now) return 2;
  if (vx::acquire::DicomDictionaryFromTable()) return 3;
  return dcmDataDict.rdlock().numberOfEntries() == 0 ? (dcmDataDict.rdunlock(), 0)
                                                     : (dcmDataDict.rdunlock(), 4);
}

TEST(DicomDictionaryDeathTest, GlobalDictionaryComesFromTheTable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(GlobalFromTable()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(ChosenPathKept()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
