#include "log.h"

#include <cstdio>
#include <mutex>
#include <system_error>

#include "paths.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace velorin::log {
namespace {

std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

// Days since 1970-01-01 to a proleptic Gregorian civil date.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string format_timestamp(std::int64_t utc_micros) {
  if (utc_micros < 0) utc_micros = 0;
  const std::int64_t total_ms = utc_micros / 1000;
  const std::int64_t ms = total_ms % 1000;
  const std::int64_t total_s = total_ms / 1000;
  const std::int64_t days = total_s / 86400;
  const std::int64_t sod = total_s % 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                month, day, static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                static_cast<long long>(sod % 60), static_cast<long long>(ms));
  return buf;
}

std::string format_line(std::int64_t utc_micros, std::string_view level, std::string_view message) {
  std::string line = format_timestamp(utc_micros);
  line += ' ';
  line += level;
  line += ' ';
  // One entry, one line, and nothing a terminal would act on: line feeds become
  // spaces, every other control character (C0, DEL, C1) is written as \xNN. The
  // Unicode line and paragraph separators, which break a line in editors, and the
  // direction overrides, which make a reader see text in another order than it was
  // written, are written as \uNNNN.
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto escape = [&line](unsigned code) {
    line += "\\x";
    line += kHex[(code >> 4) & 15];
    line += kHex[code & 15];
  };
  const auto byte_at = [&message](std::size_t at) -> unsigned {
    return at < message.size() ? static_cast<unsigned char>(message[at]) : 0u;
  };
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c == '\n') {
      line += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && byte_at(i + 1) >= 0x80 && byte_at(i + 1) <= 0x9F) {
      escape(byte_at(++i));
    } else if (c == 0xE2 && ((byte_at(i + 1) == 0x80 && byte_at(i + 2) >= 0xA8 && byte_at(i + 2) <= 0xAE) ||
                             (byte_at(i + 1) == 0x81 && byte_at(i + 2) >= 0xA6 && byte_at(i + 2) <= 0xA9))) {
      // E2 80 A8..AE is U+2028..U+202E; E2 81 A6..A9 is U+2066..U+2069.
      const unsigned code = 0x2000u | ((byte_at(i + 1) & 0x0Fu) << 6) | (byte_at(i + 2) & 0x3Fu);
      line += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(code >> shift) & 15];
      i += 2;
    } else {
      line += static_cast<char>(c);
    }
  }
  line += '\n';
  return line;
}

std::filesystem::path path() { return paths::local_dir() / "state" / "velorin.log"; }

void write(std::string_view level, std::string_view message) {
  const std::string line = format_line(platform::utc_now_micros(), level, message);
  platform::write_stderr(line);

  std::lock_guard<std::mutex> guard(file_lock());
  const std::filesystem::path file = path();
  std::error_code ec;
  if (file.has_parent_path()) paths::prepare_folder(file.parent_path());
  const auto size = std::filesystem::file_size(file, ec);
  if (!ec && size >= kRotateAtBytes) {
    std::filesystem::path older = file;
    older.replace_extension("log.1");
    (void)platform::replace_file(file, older);  // a log that cannot turn over grows on
  }
  platform::append_shared(file, line);
}

}  // namespace velorin::log
