/*
 * Turns a root of case folders into one CSV table in two passes. The first reads the patient
 * record of each folder on worker threads and keeps only a sort key, the folder name and the
 * ready-made columns, which are then sorted. The second takes the sorted cases in blocks, lets
 * workers turn the phases of each case into text, and writes that text in order. Workers store
 * results only under their own index, so the stream, the problem sink and the summary stay with
 * the calling thread.
 */
#include "casefiles/case_export.h"

#include "casefiles/phase_analyses.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "casefiles/case_save.h"
#include "casefiles/patient_info.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/phase_steiner.h"
#include "casefiles/points_file.h"
#include "casefiles/text_encoding.h"
#include "casefiles/text_io.h"
#include "ceph/kel_ceph.h"
#include "mem/file_commit.h"

namespace vx {
namespace {

enum class EntryKind { kFolder, kFile, kOther };

// The directory entry's own type settles most cases without a system call. File systems that do
// not fill it in, and symbolic links, need stat, which follows the link: a link to a folder counts
// as a folder, a dangling one as kOther.
EntryKind KindOf(const std::string& folder, const dirent* e) {
  if (e->d_type == DT_DIR) return EntryKind::kFolder;
  if (e->d_type == DT_REG) return EntryKind::kFile;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return EntryKind::kOther;
  struct stat st {};
  if (::stat((folder + "/" + e->d_name).c_str(), &st) != 0) return EntryKind::kOther;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

struct Listing {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// Names come back in directory order, so a caller that needs a fixed order must sort them. An
// error part way through discards what was gathered, so a partial listing never passes for a whole
// one.
Result<Listing> List(const std::string& folder, bool want_files) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    return Result<Listing>::Error(folder + ": cannot be read (" + std::strerror(errno) + ")");
  Listing listing;
  // readdir returns null both at the end and on failure, and only a changed errno tells them
  // apart, so it has to be zero before each call.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    EntryKind kind = KindOf(folder, e);
    // The bin, the kept versions, the inbox and hidden folders are no cases
    // or phases, and go unreported.
    if (kind == EntryKind::kFolder && IsCaseFolderName(e->d_name))
      listing.folders.emplace_back(e->d_name);
    else if (kind == EntryKind::kFile && want_files)
      listing.files.emplace_back(e->d_name);
    // The stat in KindOf or an allocation may have set errno during this round.
    errno = 0;
  }
  // Saved first because closedir may change errno.
  int err = errno;
  ::closedir(dir);
  if (err != 0)
    return Result<Listing>::Error(folder + ": cannot be read (" + std::strerror(err) + ")");
  return listing;
}

// Numbered cases first, by number; then by folder name.
struct CaseSortKey {
  bool has_number = false;
  long long number = 0;
};

// Takes the leading integer with an optional sign: "12a" gives 12 and "-5" gives -5, while "", "+"
// and "a12" give no number.
CaseSortKey SortKeyOf(std::string_view text) {
  CaseSortKey key;
  std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  std::size_t end = i;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == i) return key;
  key.has_number = true;
  // Saturate far beyond any patient number rather than overflow.
  long long v = 0;
  // The cap of 10^15 leaves room for the next step, since ten times it plus 9 still fits in 64
  // bits. Numbers beyond the cap compare equal and fall back to folder order.
  for (std::size_t k = i; k < end; ++k)
    v = std::min(v * 10 + (text[k] - '0'), 1'000'000'000'000'000ll);
  key.number = text[0] == '-' ? -v : v;
  return key;
}

// A case as the export keeps it until its rows are written: the record's six
// CSV columns rather than the record itself (six 256-byte fields), so that a
// root of many cases stays small in memory.
struct CaseEntry {
  CaseSortKey key;
  std::string folder;   // name below the root
  std::string columns;  // CaseColumns of the record
};

// A comma follows each field, the last one too, so that ExportCase can append the phase stem
// directly.
std::string CaseColumns(const PatientRecord& r) {
  std::string s;
  for (const char* field : {r.PatientNumber, r.Name, r.AgeYears, r.AgeMonths, r.Sex, r.XRayDate}) {
    // The table is UTF-8 whichever encoding the case folder's file holds.
    AppendCsvField(s, TextToUtf8(field));
    s += ',';
  }
  return s;
}

// Runs body(0 .. n-1) on a few threads; returns when all are done.
template <typename Body>
void ParallelFor(std::size_t n, const Body& body) {
  // hardware_concurrency may return 0, hence the max with 1. Three items on a 16-core machine get
  // 3 workers, 100 items get 8, and no items give 0, which takes the inline path below and ends at
  // once.
  const std::size_t workers =
      std::min<std::size_t>({n, std::max(1u, std::thread::hardware_concurrency()), 8});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add hands out each index exactly once, and a thread asks for the next when it is done,
    // so slow items do not hold up the others.
    for (std::size_t i; (i = next.fetch_add(1)) < n;) body(i);
  };
  if (workers <= 1) {
    work();
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  // Counts from 1 because the calling thread is itself a worker. The joins also make what the
  // workers wrote visible to the caller.
  for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

// The rows of one case and what could not be read in it.
struct CaseRows {
  std::string text;
  std::size_t count = 0;
  std::vector<std::string> problems;
};

// Runs on a worker thread, so it returns problems with the rows instead of reporting them. A phase
// that fails is skipped and the next one is still tried.
CaseRows ExportCase(const std::string& base, const CaseEntry& c, bool precise,
                    const std::vector<const analysis::Definition*>& analyses) {
  CaseRows rows;
  const std::string folder = base + c.folder;
  auto files = List(folder, true);
  if (!files) {
    rows.problems.push_back(files.message());
    return rows;
  }
  // Which phases have both files, from one listing instead of 20 lookups.
  bool has_xray[kPhaseCount] = {};
  bool has_points[kPhaseCount] = {};
  for (const auto& f : files->files) {
    // Both suffixes looked for are four characters long. The exact length also keeps substr within
    // the name.
    if (f.size() != kPhaseStemLength + 4) continue;
    std::string_view suffix = std::string_view(f).substr(kPhaseStemLength);
    bool xray = suffix == kXRaySuffix;
    if (!xray && suffix != kPointsSuffix) continue;
    const PhaseInfo* phase = FindPhaseByStem(std::string_view(f).substr(0, kPhaseStemLength));
    if (!phase) continue;
    // The phase pointer is used as a position in kPhases, so the flags share its indexes and the
    // loop below yields treatment order whatever the directory order was.
    std::size_t index = static_cast<std::size_t>(phase - kPhases.data());
    (xray ? has_xray : has_points)[index] = true;
  }
  for (std::size_t p = 0; p < kPhaseCount; ++p) {
    // A phase with only one of the two files is left out without being reported as a problem.
    if (!has_xray[p] || !has_points[p]) continue;
    const std::string stem_path = folder + "/" + kPhases[p].stem;
    auto size = ReadXRaySize(stem_path + kXRaySuffix);
    if (!size) {
      rows.problems.push_back(size.message());
      continue;
    }
    auto points = ReadPointsFile(stem_path + kPointsSuffix);
    if (!points) {
      rows.problems.push_back(points.message());
      continue;
    }
    // The Steiner rows are in double from the pixels and the calibration
    // either way; --precise changes only their notation.
    auto cal = ReadPhaseCalibration(stem_path + kCalibrationSuffix);
    if (!cal) {
      rows.problems.push_back(cal.message());
      continue;
    }
    // Two levels: a failed result was handled above, while a successful but empty one means there
    // is no calibration, passed on as null.
    const Calibration* calibration = *cal ? &**cal : nullptr;
    std::string values;
    if (precise) {
      for (const PreciseMeasurement& m :
           AnalysePrecise(PreciseFeaturesFromLandmarks(*points, calibration, *size))) {
        // The comma goes before the value because the stem is written without one. An invalid
        // value leaves an empty cell, which keeps later columns under their headings.
        values += ',';
        if (m.valid) values += FormatFixed2(m.value);
      }
    } else {
      const KelCeph_CephAnalysis analysis = AnalyseLandmarks(*points, *size);
      for (int slot = 0; slot < kMeasurementCount; ++slot) {
        values += ',';
        const CephMeasurement& m = analysis.Slot(slot);
        if (m.Valid) values += FormatFloat9g(m.Value);
      }
    }
    for (const SteinerValue& v : PreciseSteinerOfLandmarks(*points, *size, calibration)) {
      values += ',';
      if (v.valid) values += precise ? FormatFixed2(v.value) : FormatDouble9g(v.value);
    }
    if (!analyses.empty()) {
      // Read only when analyses were asked for. A failure here drops the whole phase, including
      // the values already computed.
      auto input = ReadPhaseInput(stem_path);
      if (!input) {
        rows.problems.push_back(input.message());
        continue;
      }
      for (const analysis::Definition* d : analyses) {
        for (const analysis::RowValue& r :
             analysis::Evaluate(*d, input->landmarks, input->scale, input->subject).rows) {
          values += ',';
          if (r.valid) values += FormatFixed2(r.value);
        }
      }
    }
    // Nothing is added to the text until every value is known, so a skipped phase leaves no
    // partial row.
    rows.text += c.columns;
    rows.text += kPhases[p].stem;
    rows.text += values;
    rows.text += '\n';
    ++rows.count;
  }
  return rows;
}

}  // namespace

// Inside quotes only the double quote needs changing: the field a "b", c becomes "a ""b"", c".
void AppendCsvField(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(field);
    return;
  }
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

Result<CaseExportSummary> ExportCasesCsv(const std::string& root, std::ostream& out,
                                         const ExportProblemSink& on_problem, bool precise,
                                         const std::vector<const analysis::Definition*>& analyses) {
  using R = Result<CaseExportSummary>;
  auto listing = List(root, false);
  if (!listing) return listing.status();
  CaseExportSummary summary;
  // Workers only fill per-item slots; problems reach the sink from this
  // thread, in a fixed order.
  auto report = [&](const std::vector<std::string>& messages) {
    for (const auto& m : messages) {
      ++summary.problems;
      if (on_problem) on_problem(m);
    }
  };

  const std::string base = root.empty() || root.back() == '/' ? root : root + "/";
  std::vector<std::string>& folders = listing->folders;
  // Sorting before the parallel pass ties each index to a folder-name position, which gives
  // unreadable cases their fixed reporting order.
  std::sort(folders.begin(), folders.end());
  std::vector<std::optional<CaseEntry>> read(folders.size());
  std::vector<std::string> read_problems(folders.size());
  ParallelFor(folders.size(), [&](std::size_t i) {
    // An interrupted save of the case is settled before its files are read.
    (void)SettleCaseFolderIfFree(base + folders[i]);
    auto record = ReadPatientInfo(base + folders[i] + "/" + kPatientInfoFileName);
    if (!record) {
      read_problems[i] = record.message();
      return;
    }
    CaseEntry entry;
    entry.key = SortKeyOf(record->PatientNumber);
    // The name may be moved out because this index is visited once and the paths above are already
    // built. The list is of no use afterwards.
    entry.folder = std::move(folders[i]);
    entry.columns = CaseColumns(*record);
    read[i] = std::move(entry);
  });
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<std::string>().swap(folders);
  std::vector<CaseEntry> cases;
  cases.reserve(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (read[i])
      cases.push_back(std::move(*read[i]));
    else
      report({read_problems[i]});
  }
  std::vector<std::optional<CaseEntry>>().swap(read);
  std::vector<std::string>().swap(read_problems);
  // Comparing numbers puts 2 before 10, which text order would reverse. Cases without a number all
  // hold 0 here and so are ordered by folder name.
  std::sort(cases.begin(), cases.end(), [](const CaseEntry& a, const CaseEntry& b) {
    if (a.key.has_number != b.key.has_number) return a.key.has_number;
    if (a.key.number != b.key.number) return a.key.number < b.key.number;
    return a.folder < b.folder;
  });
  // Counts each readable case, even one that yields no row.
  summary.cases = cases.size();

  std::string header = "patient_number,name,age_years,age_months,sex,xray_date,phase";
  // The column groups must keep the order in which ExportCase appends values: measurements,
  // Steiner rows, then analyses.
  for (const char* name : kMeasurementNames) {
    header += ',';
    header += name;
  }
  for (const SteinerRowSpec& row : kSteinerRows) {
    header += ',';
    header += row.name;
  }
  for (const analysis::Definition* d : analyses) {
    for (const analysis::MeasureDef* row : analysis::Rows(*d)) {
      header += ',';
      // Unlike the built-in names, an identifier or label may hold a comma or a quote, so it goes
      // through the quoting.
      AppendCsvField(header, d->id + ":" + row->label);
    }
  }
  header += '\n';
  out.write(header.data(), static_cast<std::streamsize>(header.size()));

  // Cases in blocks, so that memory stays bounded whatever the root holds.
  constexpr std::size_t kBlock = 2048;
  std::vector<CaseRows> block;
  // 5000 cases are handled as blocks of 2048, 2048 and 904.
  for (std::size_t first = 0; first < cases.size(); first += kBlock) {
    const std::size_t n = std::min(kBlock, cases.size() - first);
    // Replaces the previous block's rows, so text and counts do not carry over.
    block.assign(n, CaseRows{});
    ParallelFor(n, [&](std::size_t i) {
      block[i] = ExportCase(base, cases[first + i], precise, analyses);
    });
    // Slots are read in case order whichever worker finished first, and a case's problems are
    // reported before its rows are written.
    for (const auto& rows : block) {
      report(rows.problems);
      summary.rows += rows.count;
      out.write(rows.text.data(), static_cast<std::streamsize>(rows.text.size()));
    }
  }
  // Flushing brings out errors still hidden in the buffer. A stream's error state persists, so
  // this one check covers all the writes above.
  out.flush();
  if (!out) return R::Error("the table cannot be written");
  return summary;
}

}  // namespace vx
