/*
 * Finds the traced films below a root folder and turns them into entries: landmark positions in
 * one shared reference frame, a thumbnail, and small patches cut around the landmarks at several
 * scales. Update picks or reloads the reference film, then per atlas either accepts the stored
 * entry, when file stats or content hashes still match, or builds it again and stores it. An entry
 * file has a header that can be read alone and a compressed patch part. Update reads just the
 * headers, and LoadPatches fetches the rest later, so it needs an index that Update filled.
 * Encoder and decoder walk the same field order and compute the same mosaic layout, so a change to
 * one needs the other and a new kEntryVersion.
 */
#include "suggest/atlas_index.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "casefiles/calibration_file.h"
#include "casefiles/extra_points_file.h"
#include "casefiles/phase_analysis.h"
#include "casefiles/phase_files.h"
#include "casefiles/points_file.h"
#include "image/phase_image.h"
#include "mem/atomic_file.h"
#include "suggest/film_prep.h"

namespace vx::suggest {

namespace fs = std::filesystem;

// Goes through the root once for case folder names, then checks the known phases of each case. A
// root that cannot be listed is an error, while a root without traced phases gives an empty list.
Result<std::vector<AtlasPhase>> ListAtlases(const std::string& root,
                                            const std::string& exclude_case_dir) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec)
    return Result<std::vector<AtlasPhase>>::Error(root + ": cannot be listed (" + ec.message() +
                                                  ")");
  std::vector<std::string> cases;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The error-code form does not throw: an entry that cannot be examined counts as no folder and
    // is passed over.
    std::error_code dir_ec;
    if (IsCaseFolderName(name) && it->is_directory(dir_ec)) cases.push_back(name);
  }
  // Directory order is arbitrary. Sorting makes the result repeatable, and with it the choice of
  // reference in Update, which takes the first usable atlas.
  std::sort(cases.begin(), cases.end());
  std::vector<AtlasPhase> atlases;
  for (const std::string& c : cases) {
    const std::string dir = root + "/" + c;
    std::error_code eq_ec;
    // Compares the folders themselves and not their spelling, so a relative path or a symbolic
    // link to the same case is excluded too. When the comparison fails it yields false and the
    // case stays in the list.
    if (!exclude_case_dir.empty() && fs::equivalent(dir, exclude_case_dir, eq_ec)) continue;
    for (const PhaseInfo& phase : kPhases) {
      const std::string base = dir + "/" + phase.stem;
      // Film and points are both required. Calibration and extra points are not asked for here,
      // and BuildEntry records their absence in the entry's keys.
      if (RegularFileExists(base + kXRaySuffix) && RegularFileExists(base + kPointsSuffix))
        atlases.push_back({dir, phase.stem, c + "/" + phase.stem});
    }
  }
  return atlases;
}

namespace {

// Bumped whenever what an entry holds or how it is prepared changes.
// 3: the patches of a level as one deflated mosaic; unplaced landmarks
// without coordinates.
constexpr std::uint32_t kEntryVersion = 3;
constexpr char kMagic[8] = {'V', 'X', 'A', 'T', 'L', 'A', 'S', '\n'};
// 8 bytes of magic, 4 of version and 4 of header length; the header starts right after, at offset
// 16.
constexpr std::size_t kPreamble = 16;
constexpr std::uint32_t kMaxLandmarks = 4096;
constexpr std::uint32_t kMaxText = 4096;
constexpr std::uint32_t kMaxThumb = 512;
constexpr std::uint32_t kMaxHalf = 512;
// Patch centres lie on or near the frame; far beyond it an entry is damaged.
constexpr std::int32_t kMaxCentre = 1 << 20;
// What the patch part may inflate to, and the pixels its patches may hold
// (a mosaic gives each patch of a shared pixel its copy): far above the 40
// landmarks x 3 levels of 129-pixel squares the reference's scale allows.
constexpr std::uint32_t kMaxPatchBytes = 16u << 20;

// 64-bit FNV-1a: xor first, then multiply, wrapping modulo 2^64. The results are stored in entries
// and used as entry file names, so another hash would orphan what is on disk.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}
std::uint64_t Fnv1a(const std::string& s) {
  return Fnv1a(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string Hex(std::uint64_t v) {
  // 16 digits and the terminating zero. The zero padding gives names of one fixed length.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Appends values to a growing byte vector, integers with the lowest byte first whatever the host's
// order: U32(0x01020304) adds 04 03 02 01. Reader takes them back in the same order.
class Writer {
 public:
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F64(double v) {
    // The bit pattern is copied, not converted, so a double comes back exactly as it was.
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    U64(u);
  }
  // The length goes first, as the text has no terminator; Bytes writes no length, so its reader
  // must know the count from other fields.
  void Text(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void Bytes(const std::vector<std::uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  void Key(const FileKey& k) {
    U8(k.exists ? 1 : 0);
    U64(k.size);
    U64(static_cast<std::uint64_t>(k.mtime_ns));
    U64(k.hash);
  }
  std::vector<std::uint8_t> bytes;
};

// Bounded counterpart of Writer. A failed read clears ok_ for good and later reads give zeros, so
// a caller can read a run of fields and test ok() once, before using a count or size from them. It
// refers to the vector and does not copy it, so the vector must outlive it.
class Reader {
 public:
  // A part that starts beyond the bytes (a header length too large) reads
  // nothing and fails.
  Reader(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end)
      : b_(b), at_(at), end_(std::min(end, b.size())) {
    if (at_ > end_) {
      at_ = end_;
      ok_ = false;
    }
  }
  bool ok() const { return ok_; }
  bool Need(std::size_t n) {
    // Subtracting cannot wrap because at_ never passes end_, whereas at_ + n could overflow for a
    // huge n.
    if (!ok_ || end_ - at_ < n) ok_ = false;
    return ok_;
  }
  std::uint8_t U8() { return Need(1) ? b_[at_++] : 0; }
  std::uint32_t U32() {
    if (!Need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{b_[at_++]} << (8 * i);
    return v;
  }
  std::uint64_t U64() {
    if (!Need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{b_[at_++]} << (8 * i);
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  double F64() {
    const std::uint64_t u = U64();
    double v;
    std::memcpy(&v, &u, 8);
    // Infinities and NaN fail the whole read, so that no such value reaches the coordinate
    // arithmetic.
    if (!std::isfinite(v)) ok_ = false;
    return ok_ ? v : 0;
  }
  std::string Text() {
    const std::uint32_t n = U32();
    if (n > kMaxText || !Need(n)) return {};
    std::string s(b_.begin() + static_cast<std::ptrdiff_t>(at_),
                  b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return s;
  }
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    if (!Need(n)) return {};
    std::vector<std::uint8_t> v(b_.begin() + static_cast<std::ptrdiff_t>(at_),
                                b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return v;
  }
  FileKey Key() {
    FileKey k;
    k.exists = U8() != 0;
    k.size = U64();
    k.mtime_ns = static_cast<std::int64_t>(U64());
    k.hash = U64();
    return k;
  }
  std::size_t at() const { return at_; }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t at_;
  std::size_t end_;
  bool ok_ = true;
};

// One level's patches as one picture, the mosaic: every level pixel that
// some patch covers, once, row by row. Neighbouring landmarks share most of
// their coarse patches, so the mosaic is far smaller than the patches side by
// side, and every patch is cut back from it as it was (the patches of an
// entry are cut from one level image, so they agree where they overlap).
// A span is a run of covered pixels of row y, from x0 to x1, at offset `at`.
struct Span {
  std::int64_t y = 0, x0 = 0, x1 = 0;
  std::size_t at = 0;
};

// Collects one run per patch row, sorts by row and then start, and merges runs that overlap or
// touch. Patches with half 3 centred at x 10 and 14 cover 7..13 and 11..17 in a shared row, which
// become one span 7..17: 11 pixels stored instead of 14. The layout depends on centres and sizes
// alone, so the decoder rebuilds it and it is not stored. No patches give no spans and a total of
// 0.
std::vector<Span> MosaicLayout(const std::vector<const LevelPatch*>& patches, std::size_t& total) {
  std::vector<Span> rows;
  for (const LevelPatch* p : patches)
    for (int dy = -p->patch.half; dy <= p->patch.half; ++dy)
      rows.push_back({std::int64_t{p->cy} + dy, std::int64_t{p->cx} - p->patch.half,
                      std::int64_t{p->cx} + p->patch.half, 0});
  std::sort(rows.begin(), rows.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  std::vector<Span> spans;
  for (const Span& r : rows) {
    // The + 1 joins runs that only touch, such as 7..13 and 14..20. The sort order ensures that
    // just the last span can be extended.
    if (!spans.empty() && spans.back().y == r.y && r.x0 <= spans.back().x1 + 1)
      spans.back().x1 = std::max(spans.back().x1, r.x1);
    else
      spans.push_back(r);
  }
  total = 0;
  for (Span& s : spans) {
    s.at = total;
    total += static_cast<std::size_t>(s.x1 - s.x0 + 1);
  }
  return spans;
}

// The mosaic offset of level pixel (x, y), which a span covers.
std::size_t MosaicAt(const std::vector<Span>& spans, std::int64_t x, std::int64_t y) {
  // Finds the first span that starts after (y, x); the one before it holds the pixel. With a span
  // of that row from x0 = 7 at offset 20, x = 11 gives 24. An uncovered pixel would give a
  // meaningless offset, or step back before the first span.
  auto it = std::upper_bound(spans.begin(), spans.end(), std::make_pair(y, x),
                             [](const std::pair<std::int64_t, std::int64_t>& v, const Span& s) {
                               return v.first != s.y ? v.first < s.y : v.second < s.x0;
                             });
  --it;
  return it->at + static_cast<std::size_t>(x - it->x0);
}

// True when all levels have a square of the size their half promises. Unplaced landmarks have
// empty patches and fail this, which is how the encoder comes to leave them out.
bool WholePatches(const std::array<LevelPatch, kLevels>& levels) {
  for (const LevelPatch& p : levels) {
    const std::size_t side = static_cast<std::size_t>(p.patch.side());
    if (p.patch.half < 0 || p.patch.pixels.empty() || p.patch.pixels.size() != side * side)
      return false;
  }
  return true;
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& raw) {
  // compressBound gives the largest possible output, so the buffer cannot be too small; compress2
  // then replaces size with the length really used.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return {};  // only when out of memory; the entry then reads as damaged
  out.resize(size);
  return out;
}

// `in` inflated into `out`: true when the stream is whole, ends with the
// bytes, and gives exactly `size` bytes. The output grows as it comes, so
// that a damaged size costs no more memory than the data gives.
bool Inflate(const std::uint8_t* in, std::size_t n, std::size_t size,
             std::vector<std::uint8_t>& out) {
  // Keeps the byte count and the first output size, four times as large, within what zlib's 32-bit
  // fields and the arithmetic here can hold.
  if (n > (1u << 30)) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(n);
  // One byte beyond `size` shows a stream that gives more.
  out.resize(std::min(size + 1, std::max<std::size_t>(4 * n, 1 << 16)));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  // Input that runs out before the stream ends makes inflate return something other than Z_OK,
  // which ends the loop and fails the check after it.
  while (rc == Z_OK) {
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_OK && z.avail_out == 0) {
      const std::size_t done = out.size();
      if (done == size + 1) break;
      // Doubles up to the cap. For 50000 input bytes and size 300000 the buffer starts at 200000
      // and grows to 300001, not 400000.
      out.resize(std::min(size + 1, 2 * done));
      // Resizing may move the buffer, so zlib's output pointer has to be set again from the new
      // start.
      z.next_out = out.data() + done;
      z.avail_out = static_cast<uInt>(out.size() - done);
    }
  }
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == size;
  inflateEnd(&z);
  out.resize(whole ? size : 0);
  return whole;
}

}  // namespace

// Builds the header in its own Writer because its length must stand before it. The file is
// preamble, header, the inflated size of the patch part, and then the deflated patch part up to
// the end of the file.
std::vector<std::uint8_t> EncodeAtlasEntry(const AtlasEntry& e) {
  Writer h;
  h.Text(e.name);
  h.Key(e.xray);
  h.Key(e.points);
  h.Key(e.calibration);
  h.Key(e.extra_points);
  h.Text(e.reference);
  for (double v : e.to_frame) h.F64(v);
  h.F64(e.mm_per_pixel);
  h.U32(static_cast<std::uint32_t>(e.landmarks.size()));
  for (const AtlasLandmark& l : e.landmarks) {
    h.U8(l.placed ? 1 : 0);
    // An unplaced landmark is just its flag byte; the decoder must skip the same four numbers.
    if (!l.placed) continue;
    h.F64(l.x);
    h.F64(l.y);
    h.F64(l.frame_x);
    h.F64(l.frame_y);
  }
  h.U32(static_cast<std::uint32_t>(e.thumb_width));
  h.U32(static_cast<std::uint32_t>(e.thumb_height));
  h.Bytes(e.thumb);
  h.U8(e.ring ? 1 : 0);
  for (double v : {e.ring_x, e.ring_y, e.ring_radius, e.porion_dx, e.porion_dy}) h.F64(v);

  Writer out;
  out.bytes.assign(kMagic, kMagic + 8);
  out.U32(kEntryVersion);
  // This length lands in bytes 12 to 15, where ReadAtlasEntryFile picks it up without a Reader.
  out.U32(static_cast<std::uint32_t>(h.bytes.size()));
  out.Bytes(h.bytes);
  // The patches: their centres and sizes, then each level's mosaic.
  Writer raw;
  std::array<std::vector<const LevelPatch*>, kLevels> level;
  for (std::size_t i = 0; i < e.landmarks.size(); ++i) {
    // One flag per landmark keeps the patch part aligned with the landmark list, also when
    // e.patches is shorter than it or was never loaded.
    const bool has = i < e.patches.size() && WholePatches(e.patches[i]);
    raw.U8(has ? 1 : 0);
    if (!has) continue;
    for (std::size_t lv = 0; lv < std::size_t{kLevels}; ++lv) {
      const LevelPatch& p = e.patches[i][lv];
      raw.I32(p.cx);
      raw.I32(p.cy);
      raw.U32(static_cast<std::uint32_t>(p.patch.half));
      level[lv].push_back(&p);
    }
  }
  // The mosaics follow in level order with no lengths between them, since the decoder gets each
  // size from the layout.
  for (const auto& patches : level) {
    std::size_t total = 0;
    const std::vector<Span> spans = MosaicLayout(patches, total);
    std::vector<std::uint8_t> mosaic(total);
    for (const LevelPatch* p : patches) {
      const int side = p->patch.side();
      for (int y = 0; y < side; ++y)
        std::copy_n(
            p->patch.pixels.data() + static_cast<std::size_t>(y) * side, side,
            mosaic.data() + MosaicAt(spans, p->cx - p->patch.half, p->cy - p->patch.half + y));
    }
    // Each pixel as its step from the one before: deflate finds the smooth
    // greys of a film in steps far better than in the greys themselves.
    std::uint8_t prev = 0;
    for (std::uint8_t& v : mosaic) {
      // Steps wrap modulo 256: greys 100, 103, 101 become 100, 3, 254. The decoder adds them up
      // again, 103 + 254 = 357, which is 101 in a byte. The sum restarts at 0 for each level.
      const std::uint8_t step = static_cast<std::uint8_t>(v - prev);
      prev = v;
      v = step;
    }
    raw.Bytes(mosaic);
  }
  out.U32(static_cast<std::uint32_t>(raw.bytes.size()));
  out.Bytes(Deflate(raw.bytes));
  return out.bytes;
}

// Checks counts and sizes before they are used to allocate or index, since the bytes may be
// damaged. With with_patches false it stops after the header and needs no bytes beyond it; `name`
// serves only for the messages.
Result<AtlasEntry> DecodeAtlasEntry(const std::vector<std::uint8_t>& bytes, bool with_patches,
                                    const std::string& name) {
  auto bad = [&](const char* why) {
    return Result<AtlasEntry>::Error(name + ": not a usable atlas entry (" + why + ")");
  };
  if (bytes.size() < kPreamble || std::memcmp(bytes.data(), kMagic, 8) != 0) return bad("no entry");
  Reader pre(bytes, 8, kPreamble);
  // The version is tested before the header is touched, as its layout holds for this version
  // alone.
  if (pre.U32() != kEntryVersion) return bad("another version");
  const std::uint32_t header = pre.U32();
  if (bytes.size() - kPreamble < header) return bad("cut short");
  Reader r(bytes, kPreamble, kPreamble + std::size_t{header});
  AtlasEntry e;
  e.name = r.Text();
  e.xray = r.Key();
  e.points = r.Key();
  e.calibration = r.Key();
  e.extra_points = r.Key();
  e.reference = r.Text();
  for (double& v : e.to_frame) v = r.F64();
  e.mm_per_pixel = r.F64();
  const std::uint32_t count = r.U32();
  // Tested before the resize, so a damaged count cannot ask for a huge list.
  if (!r.ok() || count > kMaxLandmarks) return bad("cut short");
  e.landmarks.resize(count);
  for (AtlasLandmark& l : e.landmarks) {
    l.placed = r.U8() != 0;
    if (!l.placed) continue;
    l.x = r.F64();
    l.y = r.F64();
    l.frame_x = r.F64();
    l.frame_y = r.F64();
  }
  const std::uint32_t tw = r.U32(), th = r.U32();
  if (!r.ok() || tw > kMaxThumb || th > kMaxThumb) return bad("thumbnail");
  e.thumb_width = static_cast<int>(tw);
  e.thumb_height = static_cast<int>(th);
  e.thumb = r.Bytes(std::size_t{tw} * th);
  e.ring = r.U8() != 0;
  for (double* v : {&e.ring_x, &e.ring_y, &e.ring_radius, &e.porion_dx, &e.porion_dy}) *v = r.F64();
  if (!r.ok()) return bad("cut short");
  // A header that was read without error but has bytes left over does not have this layout, and is
  // refused too.
  if (r.at() != kPreamble + header) return bad("header of another length");
  // The patches stay empty here, which LoadPatches takes as not loaded yet.
  if (!with_patches) return e;
  Reader z(bytes, kPreamble + std::size_t{header}, bytes.size());
  const std::uint32_t raw_size = z.U32();
  if (!z.ok() || raw_size > kMaxPatchBytes) return bad("patches");
  std::vector<std::uint8_t> raw;
  if (!Inflate(bytes.data() + z.at(), bytes.size() - z.at(), raw_size, raw))
    return bad("damaged patches");
  Reader p(raw, 0, raw.size());
  // Sized once and not resized afterwards, because the level lists below keep pointers into it.
  e.patches.resize(count);
  std::array<std::vector<LevelPatch*>, kLevels> level;
  std::size_t pixels = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The landmark keeps default patches without pixels, and the entry still has one slot per
    // landmark.
    if (p.U8() == 0) continue;
    for (std::size_t lv = 0; lv < std::size_t{kLevels}; ++lv) {
      LevelPatch& lp = e.patches[i][lv];
      lp.cx = p.I32();
      lp.cy = p.I32();
      const std::uint32_t half = p.U32();
      if (!p.ok() || half > kMaxHalf || lp.cx < -kMaxCentre || lp.cx > kMaxCentre ||
          lp.cy < -kMaxCentre || lp.cy > kMaxCentre)
        return bad("patch");
      pixels += (2 * std::size_t{half} + 1) * (2 * std::size_t{half} + 1);
      // Bounds the sum before any pixels are allocated. The largest half, 512, makes a patch of
      // 1025 x 1025 = 1050625 pixels, so 15 of them pass and the 16th is refused.
      if (pixels > kMaxPatchBytes) return bad("patches");
      lp.patch.half = static_cast<int>(half);
      level[lv].push_back(&lp);
    }
  }
  for (const auto& patches : level) {
    std::size_t total = 0;
    const std::vector<Span> spans = MosaicLayout({patches.begin(), patches.end()}, total);
    std::vector<std::uint8_t> mosaic = p.Bytes(total);
    if (!p.ok()) return bad("cut short");
    std::uint8_t prev = 0;
    // Undoes the encoder's steps by a running sum in a byte, with the wrap-around intended.
    for (std::uint8_t& v : mosaic) v = prev = static_cast<std::uint8_t>(prev + v);
    for (LevelPatch* lp : patches) {
      const int side = lp->patch.side();
      lp->patch.pixels.resize(static_cast<std::size_t>(side) * side);
      for (int y = 0; y < side; ++y)
        std::copy_n(
            mosaic.data() + MosaicAt(spans, lp->cx - lp->patch.half, lp->cy - lp->patch.half + y),
            side, lp->patch.pixels.data() + static_cast<std::size_t>(y) * side);
    }
  }
  if (p.at() != raw.size()) return bad("patches of another length");
  return e;
}

namespace {

struct StatKey {
  bool exists = false;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};
// A missing file, one that cannot be examined and anything but a regular file all give the same
// empty key.
StatKey Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
// Two absent files match, whatever their other fields hold, so an optional file that is still
// absent keeps an entry fresh.
bool SameStat(const StatKey& s, const FileKey& k) {
  return s.exists == k.exists && (!s.exists || (s.size == k.size && s.mtime_ns == k.mtime_ns));
}
FileKey KeyOf(const StatKey& s, const std::vector<std::uint8_t>& bytes) {
  return {s.exists, s.size, s.mtime_ns, s.exists ? Fnv1a(bytes.data(), bytes.size()) : 0};
}

// The key of a file from its content; a missing file has an empty key.
Result<FileKey> HashFile(const std::string& path) {
  // The stat comes before the read: a file replaced in between then carries the older time with
  // the newer content, and the next comparison sees a time mismatch and falls back on the hash.
  const StatKey s = Stat(path);
  if (!s.exists) return FileKey{};
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  return KeyOf(s, *bytes);
}

std::string Suffixed(const AtlasPhase& a, const char* suffix) { return a.stem_path() + suffix; }

// Prepares the film that defines the shared frame: its equalised size, the levels other films are
// registered against, the scale, and the patch size per level. An unreadable film or calibration
// fails it, while an absent calibration is passed on as null.
Result<ReferenceFrame> MakeReference(const std::string& root, const std::string& name) {
  const std::string path = root + "/" + name + kXRaySuffix;
  auto bytes = ReadWholeFile(path);
  if (!bytes) return bytes.status();
  auto image = ParsePhaseImage(*bytes, path, PhaseImageKind::kXRay);
  if (!image) return image.status();
  auto cal = ReadPhaseCalibration(root + "/" + name + kCalibrationSuffix);
  if (!cal) return cal.status();
  ReferenceFrame f;
  f.name = name;
  // Entries store this key, so another film content, another reference or a new kEntryVersion
  // makes all entries built on the old one stale.
  f.key =
      name + ":" + Hex(Fnv1a(bytes->data(), bytes->size())) + ":" + std::to_string(kEntryVersion);
  const cv::Mat eq = EqualisedFilm(*image);
  f.size = eq.size();
  f.levels = MakeRegistrationLevels(eq);
  f.mm_per_pixel = ImageMillimetresPerPixelX(cal->has_value() ? &**cal : nullptr, image->width);
  // Turns millimetres into pixels of the level, where a pixel is 2^l times as wide: a half of 6 mm
  // at 0.1 mm per pixel is 60 pixels on level 0 and 30 on level 1. The clamp keeps the side
  // between 9 and 129 pixels.
  for (int l = 0; l < kLevels; ++l)
    f.patch_half[l] = std::clamp(
        static_cast<int>(std::lround(kPatchHalfMm[l] / (f.mm_per_pixel * (1 << l)))), 4, 64);
  return f;
}

// Beyond the border the nearest edge pixel is repeated: with cx 2 and half 4 the columns run from
// -2 to 6, and the first three samples all read column 0. A sample depends only on its unclamped
// position, so overlapping patches agree there, as the mosaic requires.
Patch CutPatch(const cv::Mat& level, int cx, int cy, int half) {
  Patch p;
  p.half = half;
  const int side = p.side();
  p.pixels.resize(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    const float* row = level.ptr<float>(std::clamp(cy - half + y, 0, level.rows - 1));
    for (int x = 0; x < side; ++x) {
      const float v = row[std::clamp(cx - half + x, 0, level.cols - 1)];
      p.pixels[static_cast<std::size_t>(y) * side + x] =
          static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
  }
  return p;
}

// Reads the four files of a phase, registers its film to the reference and cuts everything from
// the warped film. Any file that is present but unreadable fails the entry, and Update then warns
// and skips the phase.
Result<AtlasEntry> BuildEntry(const AtlasPhase& a, const ReferenceFrame& frame) {
  const std::string kel = Suffixed(a, kXRaySuffix), ana = Suffixed(a, kPointsSuffix),
                    calp = Suffixed(a, kCalibrationSuffix);
  // Film and points are examined before they are read, so a later change to either shows up as a
  // newer time than the key holds.
  const StatKey ks = Stat(kel), as = Stat(ana), cs = Stat(calp);
  auto kel_bytes = ReadWholeFile(kel);
  if (!kel_bytes) return kel_bytes.status();
  auto image = ParsePhaseImage(*kel_bytes, kel, PhaseImageKind::kXRay);
  if (!image) return image.status();
  auto ana_bytes = ReadWholeFile(ana, 1 << 20);
  if (!ana_bytes) return ana_bytes.status();
  auto points = ParsePointsFile(
      std::string_view(reinterpret_cast<const char*>(ana_bytes->data()), ana_bytes->size()), ana);
  if (!points) return points.status();
  auto cal = ReadPhaseCalibration(calp);
  if (!cal) return cal.status();
  auto cal_key = HashFile(calp);
  if (!cal_key) return cal_key.status();
  const std::string lmk = Suffixed(a, kExtraPointsSuffix);
  auto extra = ReadExtraPointsFile(lmk);
  if (!extra) return extra.status();
  auto extra_key = HashFile(lmk);
  if (!extra_key) return extra_key.status();

  AtlasEntry e;
  e.name = a.name;
  e.xray = KeyOf(ks, *kel_bytes);
  e.points = KeyOf(as, *ana_bytes);
  e.calibration = *cal_key;
  e.extra_points = *extra_key;
  (void)cs;
  e.reference = frame.key;
  e.mm_per_pixel = ImageMillimetresPerPixelX(cal->has_value() ? &**cal : nullptr, image->width);
  const cv::Mat eq = EqualisedFilm(*image);
  Affine to_frame;
  // The reference needs no registration to itself and keeps the default transform.
  if (a.name != frame.name)
    to_frame = RegisterToReference(MakeRegistrationLevels(eq), frame.levels);
  std::copy(std::begin(to_frame.m), std::end(to_frame.m), e.to_frame);
  const FramePyramid pyramid = WarpToFrame(eq, to_frame, frame.size);
  const cv::Mat thumb = Thumbnail(pyramid);
  e.thumb_width = thumb.cols;
  e.thumb_height = thumb.rows;
  // Taken as one run of bytes, because the decoder expects exactly thumb_width * thumb_height of
  // them.
  e.thumb.assign(thumb.datastart, thumb.dataend);

  e.landmarks.resize(kAllLandmarkCount);
  e.patches.resize(kAllLandmarkCount);
  for (int i = 0; i < kAllLandmarkCount; ++i) {
    // The two files form one numbering: indices below kLandmarkCount come from the points file,
    // the rest from the extra points, counted from 0 again.
    const CephMarkPoint& p = i < kLandmarkCount
                                 ? (*points)[static_cast<std::size_t>(i)]
                                 : (*extra)[static_cast<std::size_t>(i - kLandmarkCount)];
    AtlasLandmark& l = e.landmarks[static_cast<std::size_t>(i)];
    // A point at exactly (0, 0) counts as not placed even when marked valid; one zero coordinate
    // alone is fine.
    l.placed = p.Valid != 0 && (p.X != 0 || p.Y != 0);
    if (!l.placed) continue;
    l.x = p.X;
    l.y = p.Y;
    to_frame.Apply(l.x, l.y, l.frame_x, l.frame_y);
    for (int lv = 0; lv < kLevels; ++lv) {
      LevelPatch& lp = e.patches[static_cast<std::size_t>(i)][static_cast<std::size_t>(lv)];
      // The centre is rounded on each level by itself and may lie outside the image; CutPatch
      // handles that.
      lp.cx = static_cast<int>(std::lround(ToLevel(l.frame_x, lv)));
      lp.cy = static_cast<int>(std::lround(ToLevel(l.frame_y, lv)));
      lp.patch = CutPatch(pyramid.level[lv], lp.cx, lp.cy, frame.patch_half[lv]);
    }
  }
  // The ear rod: a ring whose top is at or near Porion, when there is one.
  if (kPorion < kLandmarkCount && e.landmarks[kPorion].placed) {
    const double mm = frame.mm_per_pixel;
    const AtlasLandmark& po = e.landmarks[kPorion];
    // Dividing by mm turns millimetres into frame pixels. The search starts 4 mm below Porion,
    // since the ring's top and not its centre is expected there: 40 pixels at 0.1 mm per pixel.
    const Ring ring = FindRing(pyramid, po.frame_x, po.frame_y + 4 / mm, 6 / mm, 2 / mm, 7 / mm);
    if (ring.score > kRingMinScore) {
      e.ring = true;
      e.ring_x = ring.x;
      e.ring_y = ring.y;
      e.ring_radius = ring.radius;
      // The horizontal offset is taken from the ring's centre, the vertical one from its top. With
      // the centre at y 500, radius 35 and Porion at y 468, the top is 465 and porion_dy is 3.
      e.porion_dx = po.frame_x - ring.x;
      e.porion_dy = po.frame_y - (ring.y - ring.radius);
    }
  }
  return e;
}

// A phase name contains a slash, so its hash serves as a flat file name. Names may in principle
// collide, which is why ReadEntryHeader compares the stored name.
std::string EntryFile(const std::string& folder, const std::string& name) {
  return folder + "/" + Hex(Fnv1a(name)) + ".atl";
}

Result<AtlasEntry> ReadEntryHeader(const std::string& path, const std::string& name) {
  auto e = ReadAtlasEntryFile(path, false);
  if (e && e->name != name) return Result<AtlasEntry>::Error(path + ": another phase's entry");
  return e;
}

}  // namespace

// Without patches it reads the 16-byte preamble first and then just as much as the header needs,
// which keeps checking many entries cheap.
Result<AtlasEntry> ReadAtlasEntryFile(const std::string& path, bool with_patches) {
  if (with_patches) {
    auto bytes = ReadWholeFile(path, 1ull << 30);
    if (!bytes) return bytes.status();
    return DecodeAtlasEntry(*bytes, true, path);
  }
  auto pre = ReadFilePrefix(path, kPreamble);
  if (!pre) return pre.status();
  // Too few bytes go to the decoder all the same, so that its usual message reports them.
  if (pre->size() < kPreamble) return DecodeAtlasEntry(*pre, false, path);
  const std::uint32_t header = std::uint32_t{(*pre)[12]} | std::uint32_t{(*pre)[13]} << 8 |
                               std::uint32_t{(*pre)[14]} << 16 | std::uint32_t{(*pre)[15]} << 24;
  // A length above 64 MiB can only be damage; empty input makes the decoder refuse it without
  // reading that much.
  if (header > (64u << 20)) return DecodeAtlasEntry({}, false, path);
  auto bytes = ReadFilePrefix(path, kPreamble + header);
  if (!bytes) return bytes.status();
  return DecodeAtlasEntry(*bytes, false, path);
}

AtlasIndex::AtlasIndex(AtlasIndex&&) noexcept = default;
AtlasIndex& AtlasIndex::operator=(AtlasIndex&&) noexcept = default;
AtlasIndex::~AtlasIndex() = default;

// Problems with single atlases or with writing go to `warn`, and the update fails only when no
// entry at all is left. `warn` must be callable, while `progress` may be empty; it is called
// before each atlas with its index and the total.
Result<AtlasIndex> AtlasIndex::Update(const std::string& root,
                                      const std::vector<AtlasPhase>& atlases, const WarningFn& warn,
                                      const std::function<void(int, int)>& progress) {
  const std::string folder = root + "/" + kAtlasFolderName;
  // A folder that exists already is the usual case. Without one the entries are still built and
  // live in memory only.
  bool writable = ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
  if (!writable)
    warn(folder + ": cannot be created (" + std::strerror(errno) +
         "); the atlases are prepared anew each time");

  AtlasIndex index;
  index.root_ = root;
  // The reference the index names, while its film is unchanged; else the
  // first atlas that can be read.
  const std::string reference_file = folder + "/reference";
  if (auto text = ReadWholeTextFile(reference_file, 1 << 16)) {
    const std::string name = text->substr(0, text->find('\n'));
    const std::string key = text->size() > name.size() ? text->substr(name.size() + 1) : "";
    // The name comes from a file and is joined to the root, so one with ".." in it is not followed
    // out of that folder.
    if (!name.empty() && name.find("..") == std::string::npos) {
      // The frame is computed anew from the film and accepted only when its key matches the stored
      // line, which ends with a newline. Changing the reference would make all stored entries
      // stale, so it is kept as long as possible.
      if (auto f = MakeReference(root, name); f && f->key + "\n" == key)
        index.frame_ = std::make_unique<ReferenceFrame>(std::move(*f));
    }
  }
  std::vector<std::string> skipped;
  if (!index.frame_) {
    for (const AtlasPhase& a : atlases) {
      auto f = MakeReference(root, a.name);
      if (!f) {
        warn(a.name + ": " + f.message() + " (skipped)");
        // Remembered so that the main loop does not try the same phase again and warn twice.
        skipped.push_back(a.name);
        continue;
      }
      index.frame_ = std::make_unique<ReferenceFrame>(std::move(*f));
      if (writable) {
        if (Status s =
                WriteFileAtomically(reference_file, a.name + "\n" + index.frame_->key + "\n");
            !s.ok())
          warn(s.message());
      }
      break;
    }
  }

  for (std::size_t k = 0; k < atlases.size(); ++k) {
    const AtlasPhase& a = atlases[k];
    if (progress) progress(static_cast<int>(k), static_cast<int>(atlases.size()));
    if (std::find(skipped.begin(), skipped.end(), a.name) != skipped.end()) continue;
    const std::string path = EntryFile(folder, a.name);
    const StatKey ks = Stat(Suffixed(a, kXRaySuffix)), as = Stat(Suffixed(a, kPointsSuffix)),
                  cs = Stat(Suffixed(a, kCalibrationSuffix)),
                  ls = Stat(Suffixed(a, kExtraPointsSuffix));
    if (index.frame_) {
      // An entry made for another reference has its coordinates in another frame, so it is rebuilt
      // however fresh its files are.
      if (auto e = ReadEntryHeader(path, a.name); e && e->reference == index.frame_->key) {
        bool fresh = SameStat(ks, e->xray) && SameStat(as, e->points) &&
                     SameStat(cs, e->calibration) && SameStat(ls, e->extra_points);
        // A different film or points size already proves a change, which saves the hashing.
        if (!fresh && ks.size == e->xray.size && as.size == e->points.size) {
          // Touched but perhaps not changed: the content decides.
          auto k = HashFile(Suffixed(a, kXRaySuffix));
          auto p = HashFile(Suffixed(a, kPointsSuffix));
          auto c = HashFile(Suffixed(a, kCalibrationSuffix));
          auto l = HashFile(Suffixed(a, kExtraPointsSuffix));
          // The optional files are also compared by existence, so a calibration that appeared or
          // vanished forces a rebuild.
          fresh = k && p && c && l && k->hash == e->xray.hash && p->hash == e->points.hash &&
                  c->exists == e->calibration.exists && c->hash == e->calibration.hash &&
                  l->exists == e->extra_points.exists && l->hash == e->extra_points.hash;
        }
        if (fresh) {
          // Kept without patches; entries_ and files_ grow together, so index i means the same
          // atlas in both.
          index.entries_.push_back(std::move(*e));
          index.files_.push_back(path);
          continue;
        }
      }
    }
    if (!index.frame_) continue;  // every film was unreadable, and said so
    auto built = BuildEntry(a, *index.frame_);
    if (!built) {
      warn(a.name + ": " + built.message() + " (skipped)");
      continue;
    }
    ++index.built_;
    if (writable) {
      // A failed write costs only the stored copy, as the entry in memory is used all the same.
      if (Status s = WriteFileAtomically(path, EncodeAtlasEntry(*built)); !s.ok())
        warn(s.message());
    }
    // A built entry keeps its patches, so LoadPatches does not read its file, which may not exist
    // when writing failed.
    index.entries_.push_back(std::move(*built));
    index.files_.push_back(path);
  }
  if (index.entries_.empty())
    return Result<AtlasIndex>::Error(root + ": no traced case can be used");
  return index;
}

// Does nothing when the patches are there already. `i` must be a valid entry index; on failure the
// entry stays as it was.
Status AtlasIndex::LoadPatches(std::size_t i) {
  AtlasEntry& e = entries_[i];
  if (!e.patches.empty()) return Status::Ok();
  auto full = ReadAtlasEntryFile(files_[i], true);
  if (!full) return full.status();
  // The file may have been rewritten since Update read its header. Patches of another phase or
  // another frame would not fit the landmarks held here.
  if (full->name != e.name || full->reference != e.reference)
    return Status::Error(files_[i] + ": replaced by another phase's entry");
  e = std::move(*full);
  return Status::Ok();
}

}  // namespace vx::suggest
