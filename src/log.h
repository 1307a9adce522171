#pragma once
// The one log writer of the program. Every line goes to standard error and is
// appended to state/velorin.log in the local data folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velorin::log {

// Writes one line: "YYYY-MM-DDTHH:MM:SS.mmmZ LEVEL message\n". Never fails.
// level is "INFO", "WARN" or "ERROR".
void write(std::string_view level, std::string_view message);

inline void info(std::string_view message) { write("INFO", message); }
inline void warn(std::string_view message) { write("WARN", message); }
inline void error(std::string_view message) { write("ERROR", message); }

// local data folder / "state" / "velorin.log". Creates nothing.
std::filesystem::path path();

// The time stamp for a UTC instant given in microseconds since 1970 (earlier
// instants are written as 1970-01-01T00:00:00.000Z).
std::string format_timestamp(std::int64_t utc_micros);

// The whole line for a level and message, line feeds of the message made spaces.
std::string format_line(std::int64_t utc_micros, std::string_view level, std::string_view message);

// A file at least this large is moved to velorin.log.1 before the next append.
inline constexpr std::uintmax_t kRotateAtBytes = 5'242'881;

}  // namespace velorin::log
