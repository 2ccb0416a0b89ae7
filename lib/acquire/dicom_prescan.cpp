#include "acquire/dicom_prescan.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcistrmz.h"  // dcmZlibExpectRFC1950Encoding
#include "dcmtk/dcmdata/dctag.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcxfer.h"

namespace vx::acquire {

namespace {

constexpr std::uint64_t kOpen = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

// Bytes read once, front to back.
class Source {
 public:
  virtual ~Source() = default;
  // Up to `n` bytes; fewer only at the end.
  virtual std::size_t Read(std::uint8_t* out, std::size_t n) = 0;
  // Passes over up to `n` bytes; fewer only at the end.
  virtual std::uint64_t Skip(std::uint64_t n) = 0;
  // The bytes left, when known without reading them.
  virtual std::optional<std::uint64_t> Remaining() const { return std::nullopt; }
};

class MemorySource : public Source {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t n) override {
    n = std::min(n, size_ - pos_);
    if (n > 0) std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  std::uint64_t Skip(std::uint64_t n) override {
    n = std::min<std::uint64_t>(n, size_ - pos_);
    pos_ += static_cast<std::size_t>(n);
    return n;
  }
  std::optional<std::uint64_t> Remaining() const override { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class FileSource : public Source {
 public:
  FileSource(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t n) override {
    const std::size_t got = std::fread(out, 1, n, f_);
    pos_ += got;
    return got;
  }
  std::uint64_t Skip(std::uint64_t n) override {
    n = std::min(n, size_ > pos_ ? size_ - pos_ : 0);
    if (n == 0 || ::fseeko(f_, static_cast<off_t>(n), SEEK_CUR) != 0) return 0;
    pos_ += n;
    return n;
  }
  std::optional<std::uint64_t> Remaining() const override {
    return size_ > pos_ ? size_ - pos_ : 0;
  }

 private:
  std::FILE* f_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

// A window onto a source that can look a few bytes ahead.
class Reader {
 public:
  explicit Reader(Source& source) : source_(source), buffer_(std::size_t{1} << 16) {}

  std::uint64_t pos() const { return pos_; }
  bool AtEnd() { return !Fill(1); }
  bool Peek(std::uint8_t* out, std::size_t n) {
    if (!Fill(n)) return false;
    std::memcpy(out, buffer_.data() + begin_, n);
    return true;
  }
  bool Take(std::uint8_t* out, std::size_t n) {
    if (!Peek(out, n)) return false;
    begin_ += n;
    pos_ += n;
    return true;
  }
  // Where the bytes left are known, a skip past the end fails without moving.
  bool Skip(std::uint64_t n) {
    if (const std::optional<std::uint64_t> left = source_.Remaining();
        left && n > end_ - begin_ + *left)
      return false;
    const std::size_t held = std::min<std::uint64_t>(n, end_ - begin_);
    begin_ += held;
    pos_ += held;
    n -= held;
    if (n == 0) return true;
    const std::uint64_t skipped = source_.Skip(n);
    pos_ += skipped;
    return skipped == n;
  }
  // What is buffered first, then straight from the source.
  std::size_t ReadSome(std::uint8_t* out, std::size_t n) {
    if (begin_ == end_) {
      const std::size_t got = source_.Read(out, n);
      pos_ += got;
      return got;
    }
    n = std::min(n, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, n);
    begin_ += n;
    pos_ += n;
    return n;
  }

 private:
  bool Fill(std::size_t n) {
    if (end_ - begin_ >= n) return true;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < n) {
      const std::size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
      if (got == 0) return false;
      end_ += got;
    }
    return true;
  }

  Source& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t pos_ = 0;
};

// The raw deflate stream behind the meta group, as the reader's stream and
// DCMTK's filter inflate it, never more than kMaxInflatedDicomBytes.
class InflateSource : public Source {
 public:
  explicit InflateSource(Reader& raw) : raw_(raw), input_(std::size_t{1} << 16) {
    ok_ = inflateInit2(&z_, dcmZlibExpectRFC1950Encoding.get() ? MAX_WBITS : -MAX_WBITS) == Z_OK;
  }
  ~InflateSource() override {
    if (ok_) inflateEnd(&z_);
  }
  InflateSource(const InflateSource&) = delete;
  InflateSource& operator=(const InflateSource&) = delete;

  bool too_large() const { return too_large_; }

  std::size_t Read(std::uint8_t* out, std::size_t n) override {
    std::size_t done = 0;
    while (ok_ && !ended_ && done < n) {
      if (produced_ >= kMaxInflatedDicomBytes) {
        too_large_ = true;
        ended_ = true;
        break;
      }
      if (z_.avail_in == 0) {
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(raw_.ReadSome(input_.data(), input_.size()));
      }
      const std::size_t room = std::min<std::size_t>(n - done, kMaxInflatedDicomBytes - produced_);
      z_.next_out = out + done;
      z_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT32_MAX));
      const uInt before = z_.avail_out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t got = before - z_.avail_out;
      done += got;
      produced_ += got;
      // A cut or damaged stream ends where it stops making sense, as for the reader.
      if (rc != Z_OK || (got == 0 && z_.avail_in == 0)) ended_ = true;
    }
    return done;
  }
  std::uint64_t Skip(std::uint64_t n) override {
    std::uint8_t scratch[1 << 14];
    std::uint64_t done = 0;
    while (done < n) {
      const std::size_t got = Read(scratch, std::min<std::uint64_t>(n - done, sizeof scratch));
      if (got == 0) break;
      done += got;
    }
    return done;
  }

 private:
  Reader& raw_;
  std::vector<std::uint8_t> input_;
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
  bool too_large_ = false;
  std::size_t produced_ = 0;
};

struct Encoding {
  bool explicit_vr = true;
  bool big_endian = false;
};
constexpr Encoding kExplicitLittle{true, false};
constexpr Encoding kImplicitLittle{false, false};

std::uint16_t U16(const std::uint8_t* p, Encoding e) {
  return e.big_endian ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                      : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p, Encoding e) {
  const std::uint32_t a = U16(p, e), b = U16(p + 2, e);
  return e.big_endian ? (a << 16) | b : a | (b << 16);
}

bool IsTag(std::uint16_t g, std::uint16_t e, const DcmTagKey& key) {
  return g == key.getGroup() && e == key.getElement();
}

// DCMTK's guess at the encoding of what follows, from its first tag and
// whether two letters of a VR come behind it.
Encoding DetectEncoding(Reader& in) {
  std::uint8_t b[6];
  if (!in.Peek(b, 6)) return kExplicitLittle;
  const std::uint16_t g = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  const std::uint16_t e = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
  auto swap = [](std::uint16_t v) { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); };
  const bool little_known = DcmTag(g, e).error().good();
  const bool big_known = DcmTag(swap(g), swap(e)).error().good();
  bool vr = false;
  if (std::isalpha(b[4]) && std::isalpha(b[5])) {
    const char name[3] = {static_cast<char>(b[4]), static_cast<char>(b[5]), 0};
    vr = DcmVR(name).isStandard();
  }
  bool big = false;
  if (little_known != big_known) {
    big = big_known;
  } else if (little_known) {
    big = g > 0xff && swap(g) <= 0xff;
  }
  return Encoding{vr, big};
}

enum class FrameKind { kMeta, kDataset, kItem, kSequence, kFragments };

struct Frame {
  FrameKind kind;
  Encoding enc;  // of the content (for a sequence: of its items)
  std::uint64_t end = kOpen;
  bool guessed = false;  // a sequence only if DCMTK looks its VR up so
};

enum class Outcome { kDone, kMetaDone, kTooDeep, kAmbiguous };

// One walk over a meta group or a data set, as DCMTK's parse of it would go.
class Walk {
 public:
  explicit Walk(Reader& in) : in_(in) {}

  std::string transfer_syntax;  // the meta group's, when the walk met it

  Outcome Run(FrameKind top, Encoding enc) {
    frames_.assign(1, Frame{top, enc});
    depth_ = 0;
    meta_start_ = in_.pos();
    first_meta_element_ = true;
    if (top == FrameKind::kMeta && !NextTagIsMeta()) return Outcome::kMetaDone;
    while (!frames_.empty()) {
      const Frame f = frames_.back();
      std::optional<Outcome> out =
          (f.kind == FrameKind::kSequence || f.kind == FrameKind::kFragments) ? SequenceStep(f)
                                                                              : ElementStep(f);
      if (out) return *out;
    }
    return Outcome::kDone;
  }

 private:
  bool NextTagIsMeta() {
    std::uint8_t b[2];
    return in_.Peek(b, 2) && ((b[0] == 2 && b[1] == 0) || (b[0] == 0 && b[1] == 2));
  }

  // DCMTK gives up here: the walk does too, unless a guessed sequence
  // encloses the spot (then DCMTK, reading it as plain bytes, goes on
  // behind it).
  std::optional<Outcome> Fault() {
    for (std::size_t i = frames_.size(); i-- > 0;) {
      if (!frames_[i].guessed) continue;
      const std::uint64_t end = frames_[i].end;
      if (in_.pos() > end) return Outcome::kAmbiguous;
      frames_.resize(i);
      depth_ = static_cast<int>(std::count_if(frames_.begin(), frames_.end(), [](const Frame& f) {
        return f.kind == FrameKind::kSequence;
      }));
      if (!in_.Skip(end - in_.pos())) return Outcome::kDone;
      return std::nullopt;
    }
    return Outcome::kDone;
  }

  // The item, data set or meta group on top is over.
  std::optional<Outcome> EndItem() {
    const FrameKind kind = frames_.back().kind;
    frames_.pop_back();
    if (kind == FrameKind::kDataset) return Outcome::kDone;
    if (kind == FrameKind::kMeta) return Outcome::kMetaDone;
    return std::nullopt;
  }

  // The sequence on top is over; a guessed one must end where its length
  // says, or the two readings part.
  std::optional<Outcome> EndSequence() {
    const Frame f = frames_.back();
    if (f.guessed && in_.pos() != f.end) return Outcome::kAmbiguous;
    frames_.pop_back();
    if (f.kind == FrameKind::kSequence) --depth_;
    return std::nullopt;
  }

  std::optional<Outcome> OpenSequence(Frame f) {
    if (f.kind == FrameKind::kSequence && ++depth_ > kMaxDicomNesting) return Outcome::kTooDeep;
    frames_.push_back(f);
    return std::nullopt;
  }

  std::optional<Outcome> ElementStep(const Frame& f) {
    if (f.end != kOpen && in_.pos() >= f.end) return EndItem();
    if (in_.AtEnd()) return f.kind == FrameKind::kItem ? Fault() : EndItem();
    if (f.kind == FrameKind::kMeta && f.end == kOpen && !first_meta_element_ && !NextTagIsMeta())
      return EndItem();

    std::uint8_t b[8];
    if (!in_.Take(b, 4)) return Fault();
    const std::uint16_t g = U16(b, f.enc), e = U16(b + 2, f.enc);
    const DcmTag tag(g, e);
    DcmEVR evr = tag.getEVR();
    std::uint32_t length = 0;
    if (f.enc.explicit_vr && evr != EVR_na) {
      if (!in_.Take(b, 2)) return Fault();
      const char name[3] = {static_cast<char>(b[0]), static_cast<char>(b[1]), 0};
      DcmVR vr(name);
      if (!vr.isStandard() && IsTag(g, e, DCM_PixelData) && std::strncmp(name, "OX", 2) == 0)
        vr.setVR(EVR_OW);
      if (vr.usesExtendedLengthEncoding()) {
        if (!in_.Take(b, 6)) return Fault();
        length = U32(b + 2, f.enc);
      } else {
        if (!in_.Take(b, 2)) return Fault();
        length = U16(b, f.enc);
      }
      evr = vr.getEVR();
    } else {
      if (!in_.Take(b, 4)) return Fault();
      length = U32(b, f.enc);
    }
    const bool first_meta = f.kind == FrameKind::kMeta && first_meta_element_;
    first_meta_element_ = false;

    const bool sequence_end = IsTag(g, e, DCM_SequenceDelimitationItem);
    if (f.kind == FrameKind::kItem && f.end != kOpen) {
      // An element that runs past its item's length.
      if (in_.pos() > f.end) {
        if (sequence_end) return Fault();
      } else if (length != kUndefinedLength && length > f.end - in_.pos()) {
        return Fault();
      }
    }
    if (IsTag(g, e, DCM_Item)) return Fault();
    if (IsTag(g, e, DCM_ItemDelimitationItem)) return EndItem();
    if (sequence_end) {
      // Closes the item and its sequence (older DCMTK; newer gives up).
      if (f.kind != FrameKind::kItem) return f.kind == FrameKind::kMeta ? Fault() : EndItem();
      frames_.pop_back();
      return EndSequence();
    }

    const bool pixels =
        IsTag(g, e, DCM_PixelData) && (evr == EVR_OB || evr == EVR_OW || evr == EVR_ox);
    if (length == kUndefinedLength) {
      if (pixels) return OpenSequence(Frame{FrameKind::kFragments, f.enc});
      // Any other element of undefined length is read as a sequence; one of
      // unknown VR has its items in implicit little endian.
      const bool unknown = evr == EVR_UN || evr == EVR_UNKNOWN || evr == EVR_UNKNOWN2B;
      return OpenSequence(Frame{FrameKind::kSequence, unknown ? kImplicitLittle : f.enc});
    }
    const std::uint64_t end = in_.pos() + length;
    if (evr == EVR_SQ) return OpenSequence(Frame{FrameKind::kSequence, f.enc, end});
    // In implicit VR a private element is a sequence if the private
    // dictionary says so; an element sent as UN is one if DCMTK is told to
    // look its VR up (then in implicit little endian).
    const bool maybe_private = !f.enc.explicit_vr && (g & 1) != 0 && e >= 0x1000;
    const bool maybe_unknown = f.enc.explicit_vr && evr == EVR_UN;
    if ((maybe_private || maybe_unknown) && length > 0 && in_.Peek(b, 4)) {
      const Encoding inner = maybe_unknown ? kImplicitLittle : f.enc;
      const std::uint16_t ig = U16(b, inner), ie = U16(b + 2, inner);
      if (IsTag(ig, ie, DCM_Item) || IsTag(ig, ie, DCM_SequenceDelimitationItem))
        return OpenSequence(Frame{FrameKind::kSequence, inner, end, true});
    }
    if (f.kind == FrameKind::kMeta && frames_.size() == 1) {
      if (first_meta && IsTag(g, e, DCM_FileMetaInformationGroupLength) && length == 4) {
        if (!in_.Take(b, 4)) return Fault();
        // DCMTK adds the group length to the bytes of the group read so far
        // in 32 bits: one that wraps around ends the group right here, and
        // what follows is the data set.
        const std::uint64_t group = U32(b, f.enc), read = in_.pos() - meta_start_;
        frames_.back().end = read + group > 0xFFFFFFFFu ? in_.pos() : in_.pos() + group;
        return std::nullopt;
      }
      if (IsTag(g, e, DCM_TransferSyntaxUID) && length <= 64) {
        std::uint8_t uid[64];
        if (!in_.Take(uid, length)) return Fault();
        transfer_syntax.assign(reinterpret_cast<const char*>(uid), length);
        while (!transfer_syntax.empty() &&
               (transfer_syntax.back() == ' ' || transfer_syntax.back() == '\0'))
          transfer_syntax.pop_back();
        return std::nullopt;
      }
    }
    if (!in_.Skip(length)) return Fault();
    return std::nullopt;
  }

  std::optional<Outcome> SequenceStep(const Frame& f) {
    if (f.end != kOpen && in_.pos() >= f.end) return EndSequence();
    std::uint8_t b[8];
    if (!in_.Take(b, 8)) return Fault();
    const std::uint16_t g = U16(b, f.enc), e = U16(b + 2, f.enc);
    const std::uint32_t length = U32(b + 4, f.enc);
    if (IsTag(g, e, DCM_Item)) {
      if (f.kind == FrameKind::kFragments) {
        if (length == kUndefinedLength || !in_.Skip(length)) return Fault();
        return std::nullopt;
      }
      frames_.push_back(
          Frame{FrameKind::kItem, f.enc, length == kUndefinedLength ? kOpen : in_.pos() + length});
      return std::nullopt;
    }
    if (IsTag(g, e, DCM_SequenceDelimitationItem)) return EndSequence();
    if (IsTag(g, e, DCM_ItemDelimitationItem)) {
      // Ends the sequence and the item around it.
      if (std::optional<Outcome> out = EndSequence()) return out;
      return EndItem();
    }
    return Fault();
  }

  Reader& in_;
  std::vector<Frame> frames_;
  int depth_ = 0;
  bool first_meta_element_ = true;
  std::uint64_t meta_start_ = 0;  // where the group (or data set) began
};

Status Verdict(Outcome out) {
  if (out == Outcome::kTooDeep)
    return Status::Error("sequences are nested more than " + std::to_string(kMaxDicomNesting) +
                         " deep");
  if (out == Outcome::kAmbiguous) return Status::Error("an element cannot be told from a sequence");
  return Status::Ok();
}

Status Prescan(Source& source) {
  Reader in(source);
  std::uint8_t head[132];
  if (in.Peek(head, sizeof head) && std::memcmp(head + 128, "DICM", 4) == 0)
    (void)in.Skip(sizeof head);
  if (in.AtEnd()) return Status::Ok();

  Walk walk(in);
  const Outcome meta = walk.Run(FrameKind::kMeta, DetectEncoding(in));
  if (meta != Outcome::kMetaDone) return Verdict(meta);
  if (in.AtEnd()) return Status::Ok();

  const DcmXfer xfer(walk.transfer_syntax.c_str());
  if (!walk.transfer_syntax.empty() && xfer.getStreamCompression() == ESC_zlib) {
    InflateSource inflated(in);
    Reader data(inflated);
    Walk inner(data);
    Status s = Verdict(inner.Run(FrameKind::kDataset, kExplicitLittle));
    if (s.ok() && inflated.too_large())
      return Status::Error("the deflated data set inflates beyond any radiograph");
    return s;
  }
  Encoding enc;
  if (walk.transfer_syntax.empty() || xfer.getXfer() == EXS_Unknown) {
    enc = DetectEncoding(in);
  } else {
    enc = Encoding{xfer.isExplicitVR(), xfer.isBigEndian()};
  }
  return Verdict(walk.Run(FrameKind::kDataset, enc));
}

}  // namespace

Status PrescanDicom(const std::uint8_t* data, std::size_t size) {
  MemorySource source(data, size);
  return Prescan(source);
}

Status PrescanDicomFile(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return Status::Error(ErrorKind::kCannotOpen, "the file cannot be read");
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) {
    std::fclose(f);
    return Status::Error(ErrorKind::kCannotOpen, "the file cannot be read");
  }
  FileSource source(f, static_cast<std::uint64_t>(st.st_size));
  Status s = Prescan(source);
  std::fclose(f);
  return s;
}

}  // namespace vx::acquire
