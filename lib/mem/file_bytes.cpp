#include "mem/file_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

namespace vx {

namespace {

std::size_t PageSize() {
  static const std::size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
  }();
  return page;
}

}  // namespace

FileBytes::FileBytes(std::size_t size) {
  if (size == 0) return;
  const std::size_t page = PageSize();
  if (size > SIZE_MAX - page) throw std::bad_alloc();
  const std::size_t mapped = (size + page - 1) / page * page;
  // Anonymous pages: zero, and not touched until somebody writes them.
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(p);
  size_ = size;
  mapped_ = mapped;
}

FileBytes::FileBytes(std::initializer_list<std::uint8_t> bytes) : FileBytes(bytes.size()) {
  std::copy(bytes.begin(), bytes.end(), data_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

FileBytes::~FileBytes() { Release(); }

void FileBytes::Release() noexcept {
  if (data_ != nullptr) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = mapped_ = 0;
}

void FileBytes::Truncate(std::size_t size) { size_ = std::min(size, size_); }

void FileBytes::Populate(std::size_t from, std::size_t to) noexcept {
  to = std::min(to, mapped_);
  if (from >= to) return;
  const std::size_t page = PageSize();
  from = from / page * page;
  // A write fault a page, through an atomic or of zero: it changes no byte
  // whatever the reader writes there meanwhile. (madvise's populate would
  // take the address-space lock for the whole range and stall every thread
  // that maps memory meanwhile.)
  for (std::size_t at = from; at < to; at += page)
    (void)std::atomic_ref<std::uint8_t>(data_[at]).fetch_or(0, std::memory_order_relaxed);
}

}  // namespace vx
