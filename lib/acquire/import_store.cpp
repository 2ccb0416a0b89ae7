#include "acquire/import_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "acquire/dicom_reader.h"
#include "acquire/sha256.h"
#include "casefiles/case_bin.h"
#include "casefiles/phase_deletion.h"
#include "casefiles/phase_files.h"
#include "mem/atomic_file.h"
#include "mem/temp_file.h"

namespace vx::acquire {

namespace {

namespace fs = std::filesystem;

// The current folder gives the bare name, without a "./" in front.
std::string In(const std::string& case_dir, const std::string& name) {
  if (case_dir.empty() || case_dir == ".") return name;
  return (fs::path(case_dir) / name).string();
}

// The extension of the source, lower case, with its dot ("" without one).
std::string Extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // The cast through unsigned char matters: std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Stored originals of `stem` + `tag`, whatever their extension.
void AddOriginals(const std::string& case_dir, const std::string& stem, const std::string& tag,
                  std::vector<std::string>& out) {
  std::error_code ec;
  const fs::path folder = In(case_dir, kOriginalsFolder);
  // A case that has no originals folder yet adds nothing and is not an error.
  if (!fs::is_directory(folder, ec)) return;
  const std::string base = stem + tag;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    // The whole stem must match: for base "p1-xray" the file "p1-xray.png" is taken, but
    // "p1-xray.old.png" is not, its stem being "p1-xray.old".
    if (name.rfind(base, 0) == 0 && e.path().stem().string() == base && e.is_regular_file(ec))
      out.push_back(e.path().string());
  }
  // Directory order is unspecified, so the list is sorted; this also reorders the entries the
  // caller had already put in.
  std::sort(out.begin(), out.end());
}

// Writes the bytes already in memory instead of reading source.path again, so the copy matches
// what CalibrationWithSource measures and hashes even if the file has changed since. The path
// gives only the extension.
Status CopyOriginal(const std::string& case_dir, const std::string& stem, const char* tag,
                    const SourceFile& source) {
  const fs::path folder = In(case_dir, kOriginalsFolder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Status::Error(folder.string() + ": cannot be created (" + ec.message() + ")");
  return WriteFileAtomically((folder / (stem + tag + Extension(source.path))).string(),
                             source.bytes);
}

// How far the reader has come, and (kRead) that it has finished: one value,
// so that the hasher waiting on it sees both at once.
constexpr std::size_t kRead = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
constexpr std::size_t kPiece = std::size_t{4} << 20;

std::string HashAsRead(const std::uint8_t* data, const std::atomic<std::size_t>& progress) {
  Sha256 sha;
  std::size_t hashed = 0;
  for (;;) {
    const std::size_t now = progress.load(std::memory_order_acquire);
    const std::size_t ready = now & ~kRead;
    if (ready > hashed) {
      sha.Update(data + hashed, ready - hashed);
      hashed = ready;
    } else if ((now & kRead) != 0) {
      return sha.Hex();
    } else {
      progress.wait(now, std::memory_order_acquire);
    }
  }
}

// Threads faulting in the pages of `bytes` ahead of the reader, whose
// progress they skip past: a large file's page faults are most of the cost of
// reading it, and several threads take them side by side. Joined when it
// ends.
class PagesAhead {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  PagesAhead(FileBytes& bytes, const std::atomic<std::size_t>& progress)
      : bytes_(bytes), progress_(progress) {
    const std::size_t threads = std::min<std::size_t>(
        {4, bytes.size() / (4 * kChunk), std::max(std::thread::hardware_concurrency(), 2u) - 1});
    threads_.reserve(threads);  // so that only a thread's start can fail below
    try {
      for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // Fewer helpers: the reader takes the rest of the faults itself.
    }
  }
  ~PagesAhead() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

 private:
  void Run() noexcept {
    while (!stop_) {
      const std::size_t from = next_.fetch_add(1) * kChunk;
      if (from >= bytes_.size()) return;
      // Chunks the reader has passed are there already.
      if ((progress_.load(std::memory_order_relaxed) & ~kRead) >= from + kChunk) continue;
      bytes_.Populate(from, std::min(from + kChunk, bytes_.size()));
    }
  }

  FileBytes& bytes_;
  const std::atomic<std::size_t>& progress_;
  std::atomic<std::size_t> next_{1};  // the reader is in the first
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::string ReadFailure(const std::string& path, int err) {
  return path + ": cannot be read (" + std::strerror(err) + ")";
}

}  // namespace

Result<SourceFile> ReadSourceFile(const std::string& path, std::uint64_t max_bytes) {
  auto opened = OpenRegularFileForReading(path);
  if (!opened) return opened.status();
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return Result<SourceFile>::Error(ReadFailure(path, err));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return Result<SourceFile>::Error(ErrorKind::kTooLarge, path + ": file is too large");
  }
  FileBytes bytes;
  try {
    bytes = FileBytes(static_cast<std::size_t>(st.st_size));
  } catch (...) {
    ::close(fd);
    throw;
  }
  std::string name;
  std::shared_ptr<std::atomic<std::size_t>> progress;
  // A DICOM file's decoding gets ready while the file is read: by its name
  // at once, else by its mark once the first piece is in.
  bool preparing = false;
  try {
    name = path;
    progress = std::make_shared<std::atomic<std::size_t>>(0);
    preparing = Extension(path) == ".dcm";
  } catch (...) {
    ::close(fd);
    throw;
  }
  // The buffer's storage goes with it into `out`: the hasher keeps its
  // address. Nothing below throws until the hasher has been told the end.
  const std::uint8_t* data = bytes.data();
  std::future<std::string> digest;
  try {
    digest =
        std::async(std::launch::async, [data, progress] { return HashAsRead(data, *progress); });
  } catch (const std::system_error&) {
    // No second thread to be had: the digest is taken when it is asked for.
  }
  SourceFile out{std::move(name), std::move(bytes),
                 digest.valid() ? PendingDigest(std::move(digest)) : PendingDigest()};
  if (preparing) PrepareDicomDecoding();
  std::size_t got = 0;
  int err = 0;
  const std::size_t size = out.bytes.size();
  std::optional<PagesAhead> ahead;
  try {
    ahead.emplace(out.bytes, *progress);
  } catch (...) {
    // No memory for the helpers: the reader takes the faults itself.
  }
  while (got < size) {
    const ssize_t n = ::read(fd, out.bytes.data() + got, std::min(kPiece, size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;  // 0: shorter than it was a moment ago, what there is
    got += static_cast<std::size_t>(n);
    progress->store(got, std::memory_order_release);
    progress->notify_one();
    if (!preparing && got >= 132) {
      preparing = true;
      if (std::memcmp(out.bytes.data() + 128, "DICM", 4) == 0) PrepareDicomDecoding();
    }
  }
  ::close(fd);
  progress->store(got | kRead, std::memory_order_release);
  progress->notify_one();
  ahead.reset();
  if (err != 0) return Result<SourceFile>::Error(ReadFailure(path, err));
  out.bytes.Truncate(got);
  return out;
}

std::string SourceSha256(const SourceFile& source) {
  if (source.sha256.valid()) return source.sha256.get();
  return Sha256Hex(source.bytes);
}

std::vector<std::string> StaleFilesForXRay(const std::string& case_dir, const std::string& stem) {
  std::vector<std::string> out;
  for (const std::string& f :
       ExistingFiles(case_dir == "." ? "" : case_dir, XRayDeletionFiles(stem)))
    out.push_back(In(case_dir, f));
  AddOriginals(case_dir, stem, "-xray", out);
  return out;
}

std::vector<std::string> StaleFilesForPhoto(const std::string& case_dir, const std::string& stem) {
  std::vector<std::string> out;
  for (const std::string& f :
       ExistingFiles(case_dir == "." ? "" : case_dir, PhotoDeletionFiles(stem)))
    out.push_back(In(case_dir, f));
  AddOriginals(case_dir, stem, "-photo", out);
  return out;
}

// Looks at the image file alone; a leftover calibration or original does not count.
bool XRayExists(const std::string& case_dir, const std::string& stem) {
  return RegularFileExists(In(case_dir, PhaseFileName(stem, kXRaySuffix)));
}

bool PhotoExists(const std::string& case_dir, const std::string& stem) {
  return RegularFileExists(In(case_dir, PhaseFileName(stem, kScannedPhotoSuffix)));
}

Result<std::string> MoveToBin(const std::string& case_dir, const std::string& stem,
                              const char* what, const std::vector<std::string>& files,
                              std::time_t when) {
  // Success with an empty string means nothing was moved; the bin folder is not even created then.
  if (files.empty()) return std::string();
  const std::string dest = In(In(case_dir, kBinFolder), BinEntryName(stem + "-" + what, when));
  std::error_code ec;
  fs::create_directories(In(case_dir, kBinFolder), ec);
  if (ec)
    return Result<std::string>::Error(In(case_dir, kBinFolder) + ": cannot be created (" +
                                      ec.message() + ")");
  return MoveIntoBin(files, dest);
}

Calibration CalibrationWithSource(const ImportedXRay& xray, const SourceFile& source) {
  Calibration c = xray.calibration;
  c.source_name = fs::path(source.path).filename().string();
  c.source_size = source.bytes.size();
  c.source_sha256 = SourceSha256(source);
  return c;
}

// The calibration is written last, so a call that fails on the original or the image writes no new
// calibration.
Status StoreXRay(const std::string& case_dir, const std::string& stem, const ImportedXRay& xray,
                 const SourceFile& source) {
  if (Status s = CopyOriginal(case_dir, stem, "-xray", source); !s.ok()) return s;
  if (Status s = WritePhaseImage(In(case_dir, PhaseFileName(stem, kXRaySuffix)), xray.image, false);
      !s.ok())
    return s;
  return WriteCalibrationFile(In(case_dir, PhaseFileName(stem, kCalibrationSuffix)),
                              CalibrationWithSource(xray, source));
}

// No calibration goes with a photo, so the source's name, size and hash are not recorded; only the
// copy is kept.
Status StorePhoto(const std::string& case_dir, const std::string& stem, const PhaseImage& photo,
                  const SourceFile& source) {
  if (Status s = CopyOriginal(case_dir, stem, "-photo", source); !s.ok()) return s;
  return WritePhaseImage(In(case_dir, PhaseFileName(stem, kScannedPhotoSuffix)), photo, true);
}

}  // namespace vx::acquire
