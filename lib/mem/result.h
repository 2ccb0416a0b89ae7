// The error model of the libraries: a Status or a Result<T> that carries a
// one-line message for the user and an ErrorKind for the caller. Library code
// never shows or prints anything; the window turns a failure into its message
// box, vxceph into a line on standard error and an exit status. Callers tell
// failures apart by their kind, never by their text.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vx {

// The failures some caller handles on its own; the rest are kOther. A kind is
// kept when a failure is passed on as it is (Result::status()), and lost when
// a caller builds a new message around it.
enum class ErrorKind {
  kNone,                      // success
  kOther,                     // no caller tells it apart
  kCannotOpen,                // the file is missing or may not be read
  kNotRegularFile,            // a folder, FIFO or device where a file was expected
  kTooLarge,                  // above the reader's size limit
  kShortFile,                 // the file ends before what its header promises
  kTooManyColours,            // a photo with more colours than the window palette holds
  kAlignPointsDegenerate,     // the four alignment clicks lie on one line
  kAlignLandmarksDegenerate,  // the four alignment landmarks lie on one line
  kNoMemory,                  // work memory could not be had
};

class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Error(ErrorKind::kOther, std::move(message)); }
  // kNone is no failure kind: it is taken as kOther.
  static Status Error(ErrorKind kind, std::string message) {
    return Status(kind == ErrorKind::kNone ? ErrorKind::kOther : kind, std::move(message));
  }

  bool ok() const { return !message_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Empty for a success.
  const std::string& message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }
  // kNone for a success.
  ErrorKind kind() const { return kind_; }

 private:
  Status() = default;
  Status(ErrorKind kind, std::string message) : message_(std::move(message)), kind_(kind) {}
  std::optional<std::string> message_;
  ErrorKind kind_ = ErrorKind::kNone;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)), error_(Status::Ok()) {}  // NOLINT: implicit by design
  // An ok Status carries no value, so it still makes a failed Result.
  Result(Status error)  // NOLINT: implicit by design
      : error_(error.ok() ? Status::Error("no value") : std::move(error)) {}

  static Result Error(std::string message) { return Result(Status::Error(std::move(message))); }
  static Result Error(ErrorKind kind, std::string message) {
    return Result(Status::Error(kind, std::move(message)));
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return error_.message(); }
  ErrorKind kind() const { return error_.kind(); }
  Status status() const { return ok() ? Status::Ok() : error_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status error_;
};

}  // namespace vx
