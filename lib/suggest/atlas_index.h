// The atlases of a case root and their index.
//
// An atlas is a traced phase: a case folder of the root (phase_files.h
// IsCaseFolderName) holding STEM.kel and STEM.ana for a phase stem; the
// further landmarks of its STEM.lmk take part as well. Its
// index entry holds what the suggestion needs of it, prepared once: the
// affine map into the frame of the root's reference film, a thumbnail, and
// patches around each placed landmark at three resolutions. Entries live in
// the hidden folder ROOT/.atlas (one file per phase, and the file
// "reference" naming the reference film); they are keyed by the size, time
// and content hash of the phase's X-ray, landmarks and calibration, rebuilt
// when one of these changed, and written atomically, so that two
// workstations updating the index at once leave whole entries only. Deleting
// the folder only costs the time to prepare the atlases again.
//
// An entry file holds first what ranking reads (keys, map, landmarks,
// thumbnail), then the patches: each level's patches as one mosaic of the
// pixels some patch covers, each pixel once, deflated, so that the index of
// 1000 digital cephalograms stays well under 200 MB; ranking inflates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ceph/landmarks.h"
#include "mem/result.h"
#include "suggest/ncc_search.h"

namespace vx::suggest {

inline constexpr const char* kAtlasFolderName = ".atlas";

// One traced phase under the root.
struct AtlasPhase {
  std::string case_dir;  // ROOT/CASE
  std::string stem;      // "start"
  std::string name;      // "CASE/start", how messages name it
  std::string stem_path() const { return case_dir + "/" + stem; }
};

// Every traced phase of the root's case folders, cases and phases in name
// and treatment order, except those in `exclude_case_dir` (the same folder
// by identity, not spelling; empty excludes nothing). Fails only when `root`
// cannot be listed.
Result<std::vector<AtlasPhase>> ListAtlases(const std::string& root,
                                            const std::string& exclude_case_dir);

// What a file was when an entry was built from it.
struct FileKey {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t hash = 0;  // 64-bit FNV-1a of the content
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct AtlasLandmark {
  bool placed = false;
  double x = 0, y = 0;              // atlas film pixels, as traced
  double frame_x = 0, frame_y = 0;  // the same in the reference frame
};

// A patch around a landmark at one level, centred on level pixel (cx, cy).
struct LevelPatch {
  int cx = 0, cy = 0;
  Patch patch;
};

struct AtlasEntry {
  std::string name;
  FileKey xray, points, calibration, extra_points;
  std::string reference;                    // the reference key it was registered against
  double to_frame[6] = {1, 0, 0, 0, 1, 0};  // film pixels -> reference frame
  double mm_per_pixel = 0;                  // of the atlas film, across
  std::vector<AtlasLandmark> landmarks;     // kAllLandmarkCount, by landmark index
  int thumb_width = 0, thumb_height = 0;
  std::vector<std::uint8_t> thumb;
  // The ear rod found at Porion (frame pixels): its centre, radius, and
  // Porion's place relative to the ring's top.
  bool ring = false;
  double ring_x = 0, ring_y = 0, ring_radius = 0, porion_dx = 0, porion_dy = 0;
  // Per landmark the patches at full, 1/2 and 1/4 resolution; empty for a
  // landmark that is not placed, and for entries read without patches.
  std::vector<std::array<LevelPatch, 3>> patches;
};

// The reference frame every entry of an index is registered to.
struct ReferenceFrame;

// Called with one line naming a phase that is skipped and why, or a problem
// with the index that costs only time.
using WarningFn = std::function<void(const std::string&)>;

class AtlasIndex {
 public:
  // The index of `root` for these atlases: entries are read, and built or
  // rebuilt where missing, damaged or stale. An atlas whose X-ray or
  // landmarks cannot be read is left out with a warning naming it. The
  // reference is the one the index names while that film is unchanged,
  // otherwise the first atlas. Fails when no atlas can be used. Entries are
  // held without patches (LoadPatches).
  // `progress` (may be empty) hears (i, count) before atlas i.
  static Result<AtlasIndex> Update(const std::string& root, const std::vector<AtlasPhase>& atlases,
                                   const WarningFn& warn,
                                   const std::function<void(int, int)>& progress = {});

  AtlasIndex(AtlasIndex&&) noexcept;
  AtlasIndex& operator=(AtlasIndex&&) noexcept;
  ~AtlasIndex();

  const std::vector<AtlasEntry>& entries() const { return entries_; }
  const ReferenceFrame& frame() const { return *frame_; }
  // How many entries this update built or rebuilt.
  int built() const { return built_; }

  // Fills the patches of entry `i` (read back from its file, or kept from
  // building it). Fails when the file has become unreadable.
  Status LoadPatches(std::size_t i);

 private:
  AtlasIndex() = default;
  std::string root_;
  std::vector<AtlasEntry> entries_;
  std::vector<std::string> files_;
  std::unique_ptr<ReferenceFrame> frame_;
  int built_ = 0;
};

// Serialised entries, for the index files (and for tests of their checks).
// The patches of one level must agree where they overlap, as patches cut
// from one level image do; an unplaced landmark's coordinates are not kept.
std::vector<std::uint8_t> EncodeAtlasEntry(const AtlasEntry& entry);
// `with_patches` false reads only the part before the patches. Fails on a
// wrong magic or version, or bytes cut short or out of range.
Result<AtlasEntry> DecodeAtlasEntry(const std::vector<std::uint8_t>& bytes, bool with_patches,
                                    const std::string& name);

// Reads the entry file at `path`: the whole of it, or only the part before
// the patches (what ranking needs). Fails as DecodeAtlasEntry, or when the
// file cannot be read.
Result<AtlasEntry> ReadAtlasEntryFile(const std::string& path, bool with_patches);

}  // namespace vx::suggest
