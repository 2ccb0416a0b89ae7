/*
 * Moves files and folders into a freshly made bin folder. MoveOne tries a rename and falls back to
 * a verified copy, noting in `done` which way was used; Undo walks that list to reverse the work
 * when a later entry fails. Originals that were copied stay in place until every entry has
 * arrived, and MoveIntoBin deletes them last.
 */
#include "casefiles/case_bin.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace vx {

std::string BinEntryName(const std::string& name, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return name + "-" + stamp;
}

namespace {

// Reads both files in step. A 70000-byte file takes passes of 65536, 4464 and 0 bytes; equality is
// declared only on the empty pass, and only if both streams stopped at end of file rather than on
// a read error.
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  char ba[65536], bb[65536];
  while (true) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return fa.eof() && fb.eof();
    if (!std::equal(ba, ba + fa.gcount(), bb)) return false;
  }
}

// Every regular file below `from` has an identical twin at the same place
// below `to`.
bool SameTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::is_regular_file(from, ec)) return SameBytes(from, to);
  for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (!SameBytes(it->path(), to / fs::relative(it->path(), from, ec))) return false;
  }
  // An iterator error ends the loop and counts here as a mismatch.
  return !ec;
}

struct Moved {
  fs::path from;
  fs::path to;
  bool copied;  // the original still exists until the whole move succeeded
};

Status MoveOne(const fs::path& from, const fs::path& to, std::vector<Moved>& done) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) {
    done.push_back({from, to, false});
    return Status::Ok();
  }
  // Another file system, or a rename the server refuses: copy and verify.
  std::error_code cec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, cec);
  if (cec || !SameTree(from, to)) {
    fs::remove_all(to, ec);
    return Status::Error("cannot move " + from.string() + " into the bin: " +
                         (cec ? cec.message() : std::string("the copy differs from the original")));
  }
  done.push_back({from, to, true});
  return Status::Ok();
}

// Newest first. A copied entry only loses its bin copy, as its original is still in place; a
// renamed one goes back to its old path.
void Undo(std::vector<Moved>& done) {
  std::error_code ec;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (it->copied)
      fs::remove_all(it->to, ec);
    else
      fs::rename(it->to, it->from, ec);
  }
}

}  // namespace

Result<std::string> MoveIntoBin(const std::vector<std::string>& paths,
                                const std::string& destination) {
  std::error_code ec;
  std::vector<fs::path> present;
  for (const std::string& p : paths) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present.
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec)
      present.emplace_back(p);
  }
  fs::path dest(destination);
  fs::create_directories(dest.parent_path(), ec);
  // Making the folder is itself the test for a free name: create_directory returns false without
  // an error when the folder exists, and the loop goes on with "-2", "-3" up to "-1000". Two runs
  // thus cannot share one folder.
  for (int n = 2; !fs::create_directory(dest, ec); ++n) {
    if (ec || n > 1000)
      return Result<std::string>::Error("cannot create the bin folder " + destination +
                                        (ec ? ": " + ec.message() : std::string()));
    dest = fs::path(destination + "-" + std::to_string(n));
  }
  std::vector<Moved> done;
  for (const fs::path& from : present) {
    Status s = MoveOne(from, dest / from.filename(), done);
    if (!s.ok()) {
      Undo(done);
      // Unlike remove_all, this takes only an empty folder, so an entry that Undo could not put
      // back is kept.
      fs::remove(dest, ec);
      return s;
    }
  }
  // Only now that everything is in the bin are the copied originals removed.
  for (const Moved& m : done) {
    if (!m.copied) continue;
    fs::remove_all(m.from, ec);
    if (ec)
      return Result<std::string>::Error("moved " + m.from.string() +
                                        " into the bin, but cannot remove it: " + ec.message());
  }
  return dest.string();
}

}  // namespace vx
