// A buffer for a file's bytes about to be read into it: its pages are not
// zeroed by the program first (the kernel's fresh pages are zero anyway), and
// threads can fault them in ahead of the reader. A large radiograph's pages
// are most of what reading it costs: one page fault each, 1-2 us apiece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace vx {

class FileBytes {
 public:
  FileBytes() = default;
  // `size` bytes, all zero until written. Throws std::bad_alloc.
  explicit FileBytes(std::size_t size);
  FileBytes(std::initializer_list<std::uint8_t> bytes);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* begin() { return data_; }
  std::uint8_t* end() { return data_ + size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // The first `size` bytes only (a file that turned out shorter).
  void Truncate(std::size_t size);

  // Faults in the pages of [from, to) for writing, so that a reader filling
  // them later finds them there, without changing a byte (an atomic or of
  // zero a page): for threads running ahead of the reader, harmless where it
  // has been already or is writing meanwhile.
  void Populate(std::size_t from, std::size_t to) noexcept;

 private:
  void Release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped, whole pages
};

}  // namespace vx
