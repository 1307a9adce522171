#pragma once
// The one way a function says "here is the value" or "here is why not".
//
// An error is a fact: what kind of failure it was, a detail text, and, where the system
// said no, the call and its code. The detail is either a user-facing sentence already in
// the user's language or a French log line, as the function's comment says; code that
// shows a failure to the user picks its sentence by the kind where the detail is a log
// line. A function whose failures need more than this names its own error type as E.
//
// Passing an error up is one line:
//   util::Result<Size> measure(...) {
//     auto bytes = TRY(read_all(path));   // returns read_all's error from measure
//     ...
//   }
// TRY uses a statement expression, which GCC and Clang both compile (marked as their
// extension, so that -Wpedantic accepts it).
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace util {

enum class ErrorKind {
  failed,     // no kind of its own
  not_found,  // what was asked for is not there
  refused,    // the other side, a rule or a permission said no
  timed_out,  // no answer in time
  disk_full,  // the volume has no room left
  malformed,  // what came in is not what it should be (a reply, an archive, a file)
  too_large,  // past a bound the program sets
  cancelled,  // stopped on purpose
};

struct Error {
  std::string text;                        // the detail (see above)
  ErrorKind kind = ErrorKind::failed;
  std::string call = {};                   // the system call that failed, when one did
  long long code = 0;                      // its code (errno, GetLastError, HTTP status…)
};

// Builds the error side of any Result.
inline Error fail(std::string text, ErrorKind kind = ErrorKind::failed) { return Error{std::move(text), kind}; }
// The same, for a system call that failed with `code`.
inline Error fail_call(std::string call, long long code, std::string text, ErrorKind kind = ErrorKind::failed) {
  return Error{std::move(text), kind, std::move(call), code};
}

template <typename T, typename E = Error>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, std::decay_t<E>>, "a value and its error need two types");

 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The whole error; only when the result holds one.
  const E& failure() const& { return std::get<1>(state_); }
  E&& failure() && { return std::get<1>(std::move(state_)); }

  // The error's detail text; empty when the result holds a value.
  const std::string& error() const
    requires requires(const E& e) { e.text; }
  {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).text;
  }
  // Whether the result failed with this kind.
  bool failed_with(ErrorKind kind) const
    requires std::is_same_v<E, Error>
  {
    return !ok() && std::get<1>(state_).kind == kind;
  }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

// Success or an error, for work that yields nothing.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {}

  const E& failure() const& { return error_; }
  E&& failure() && { return std::move(error_); }

  const std::string& error() const
    requires requires(const E& e) { e.text; }
  {
    return error_.text;
  }
  bool failed_with(ErrorKind kind) const
    requires std::is_same_v<E, Error>
  {
    return failed_ && error_.kind == kind;
  }

 private:
  E error_{};
  bool failed_ = false;
};

// Xlib.h defines Status as a macro for int: headers that include it first must still be
// able to include this one.
#pragma push_macro("Status")
#undef Status
using Status = Result<void>;
#pragma pop_macro("Status")

}  // namespace util

// The value of a Result, or a return of its error from the calling function (whose own
// Result must take the same error type).
#define TRY(...)                                                       \
  __extension__({                                                      \
    auto&& velorin_try_result_ = (__VA_ARGS__);                        \
    if (!velorin_try_result_.ok()) return std::move(velorin_try_result_).failure(); \
    std::move(velorin_try_result_).value();                            \
  })
