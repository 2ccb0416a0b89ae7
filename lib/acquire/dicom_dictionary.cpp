#include "acquire/dicom_dictionary.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acquire/dicom_dictionary_table.h"
#include "dcmtk/dcmdata/dcdicent.h"

namespace vx::acquire {

namespace {

struct DictionaryFile {
  const char* path;
  long long size;  // -1: absent when the table was made
  long long mtime_s, mtime_ns;
};

struct DictionaryRow {
  std::uint16_t group, element, upper_group, upper_element;
  std::int16_t evr, vm_min, vm_max;
  std::uint8_t group_range, element_range;
  std::uint32_t name, version, creator;  // offsets into kDictionaryText
};

#include "dicom_dictionary_table.inc"

const char* Text(std::uint32_t at) { return at == 0xffffffffu ? nullptr : kDictionaryText + at; }

// DCMTK's global dictionary made from the table; false when it was left to
// DCMTK. Holds the write lock while filling, so that nothing reads it half
// made.
bool MakeFromTable() noexcept {
  if (std::getenv(DCM_DICT_ENVIRONMENT_VARIABLE) != nullptr || !DictionaryFilesAsBuilt())
    return false;
  // A dictionary file of one comment line, in memory (DCMTK reads an empty
  // file past what it holds).
  const int fd = ::memfd_create("vorantix-dictionary", MFD_CLOEXEC);
  if (fd < 0) return false;
  static constexpr char kNone[] = "# the entries come from the compiled table\n";
  const bool written =
      ::write(fd, kNone, sizeof kNone - 1) == static_cast<ssize_t>(sizeof kNone - 1);
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (!written || ::setenv(DCM_DICT_ENVIRONMENT_VARIABLE, path, 1) != 0) {
    ::close(fd);
    return false;
  }
  // Only the skeleton when DCMTK made it just now from that file.
  const bool made_here = dcmDataDict.rdlock().numberOfEntries() == 0;
  dcmDataDict.rdunlock();
  ::unsetenv(DCM_DICT_ENVIRONMENT_VARIABLE);
  ::close(fd);
  if (!made_here) return false;
  DcmDataDictionary& dict = dcmDataDict.wrlock();
  bool made = false;
  try {
    AddDictionaryTable(dict);
    made = true;
  } catch (...) {
    // Out of memory part way: what DCMTK's own load gives, if it can.
    try {
      (void)dict.reloadDictionaries(OFFalse, OFTrue);
    } catch (...) {
    }
  }
  dcmDataDict.wrunlock();
  return made;
}

std::atomic<bool> from_table{false};

}  // namespace

bool DictionaryFilesAsBuilt() {
  for (const DictionaryFile& f : kDictionaryFiles) {
    struct stat st {};
    if (::stat(f.path, &st) != 0) {
      if (f.size != -1) return false;
      continue;
    }
    if (f.size != static_cast<long long>(st.st_size) ||
        f.mtime_s != static_cast<long long>(st.st_mtim.tv_sec) ||
        f.mtime_ns != static_cast<long long>(st.st_mtim.tv_nsec))
      return false;
  }
  return true;
}

void AddDictionaryTable(DcmDataDictionary& dict) {
  for (const DictionaryRow& r : kDictionaryRows) {
    // The strings are the table's own and live as long as the program.
    auto* e = new DcmDictEntry(r.group, r.element, r.upper_group, r.upper_element,
                               DcmVR(static_cast<DcmEVR>(r.evr)), Text(r.name), r.vm_min, r.vm_max,
                               Text(r.version), OFFalse, Text(r.creator));
    e->setGroupRangeRestriction(static_cast<DcmDictRangeRestriction>(r.group_range));
    e->setElementRangeRestriction(static_cast<DcmDictRangeRestriction>(r.element_range));
    dict.addEntry(e);
  }
}

void LoadDicomDictionary() noexcept {
  static const bool made = MakeFromTable();
  from_table = made;
}

bool DicomDictionaryFromTable() noexcept { return from_table.load(); }

}  // namespace vx::acquire
