// The registry-shaped settings store on a Linux desktop. Only the keys with a
// desktop equivalent exist: the Run key's "Velorin" value is the XDG autostart
// entry "velorin.desktop" in the config home's autostart folder.
#include "platform/registry.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "platform/env.h"
#include "util/utf.h"

namespace platform::registry {
namespace {

// Matched without regard to case by is_run_key, whereas the value name below has to match exactly.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "Velorin";

// Worked out anew on each call. With no config base, query and remove answer kFileNotFound and set
// answers kAccessDenied.
std::optional<std::filesystem::path> autostart_file() {
  const auto base = default_roaming_base();
  if (!base) return std::nullopt;
  return *base / "autostart" / "velorin.desktop";
}

// Desktop-entry quoting of one argument: inside double quotes, the characters
// " ` $ and \ are escaped with a backslash.
std::string desktop_quote(const std::string& argument) {
  std::string out = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Undoes desktop_quote. A field not wrapped in double quotes comes back unchanged, backslashes
// included.
std::string desktop_unquote(const std::string& field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return field;
  std::string out;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    // The bound keeps the closing quote out of reach: in the four characters "a\" the backslash at
    // index 2 has only that quote after it, so it is kept as text.
    if (field[i] == '\\' && i + 2 < field.size()) ++i;
    out += field[i];
  }
  return out;
}

struct Entry {
  std::string exec;
  bool enabled = true;
};

// Nullopt covers both a file that can't be opened and one without an Exec line. If Exec is
// repeated, the last one wins.
std::optional<Entry> read_entry(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Entry entry;
  bool has_exec = false;
  std::string line;
  while (std::getline(in, line)) {
    // With CRLF line ends, "true\r" would otherwise not equal "true" and a Hidden entry would
    // count as enabled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "Exec") {
      entry.exec = value;
      has_exec = true;
    } else if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      // Either key is enough to disable the entry, and no later line turns it back on.
      entry.enabled = false;
    }
  }
  if (!has_exec) return std::nullopt;
  return entry;
}

// Holds no state: every call goes back to the file, so a change made outside the program shows at
// the next query.
class RunKey final : public Key {
 public:
  Status query(const std::string& name, std::uint32_t& type, std::vector<std::uint8_t>& buffer,
               std::uint32_t& size) override {
    const auto file = autostart_file();
    if (name != kRunValue || !file) return kFileNotFound;
    const auto entry = read_entry(*file);
    // A disabled entry is reported like a missing one, though its file stays in place.
    if (!entry || !entry->enabled) return kFileNotFound;
    // The registry keeps the quoted path; so does the Exec line.
    const auto data = util::utf16le_bytes("\"" + desktop_unquote(entry->exec) + "\"");
    type = kString;
    // The buffer is left untouched and size tells the bytes needed, so the caller can grow it and
    // ask again.
    if (data.size() > buffer.size()) {
      size = static_cast<std::uint32_t>(data.size());
      return kMoreData;
    }
    std::copy(data.begin(), data.end(), buffer.begin());
    size = static_cast<std::uint32_t>(data.size());
    return kSuccess;
  }

  Status set(const std::string& name, std::uint32_t type, const std::vector<std::uint8_t>& data) override {
    const auto file = autostart_file();
    if (name != kRunValue || !file || (type != kString && type != kExpandString)) return kAccessDenied;
    std::string command = util::text_from_utf16le(data);
    // desktop_quote adds its own quotes, so "/opt/v" is stored as Exec="/opt/v" rather than with
    // escaped inner quotes. The length test stops a lone quote from counting as both ends.
    if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
      command = command.substr(1, command.size() - 2);
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    // Truncating also drops an earlier Hidden=true, so set enables the entry again. A folder that
    // could not be created shows up here as a failed open.
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velorin\n"
           "Comment=Mascotte IA de bureau\n"
        << "Exec=" << desktop_quote(command) << "\n"
        << "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
    // Closed before the check because buffered text may fail to reach the disk only at this flush.
    out.close();
    return out ? kSuccess : kAccessDenied;
  }

  Status remove(const std::string& name) override {
    const auto file = autostart_file();
    if (name != kRunValue || !file) return kFileNotFound;
    std::error_code ec;
    // False means either nothing to delete or a failure; only ec tells them apart.
    if (!std::filesystem::remove(*file, ec)) return ec ? kAccessDenied : kFileNotFound;
    return kSuccess;
  }
};

bool is_run_key(const std::string& subkey) {
  std::string a = subkey;
  std::string b = kRunKey;
  // The unsigned char cast matters: tolower is undefined for negative values other than EOF.
  for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a == b;
}

}  // namespace

// Succeeds even when no autostart file exists; that absence appears only in query.
OpenResult open_current_user_read(const std::string& subkey) {
  if (!is_run_key(subkey)) return {nullptr, kFileNotFound};
  return {std::make_unique<RunKey>(), kSuccess};
}

OpenResult create_current_user(const std::string& subkey) {
  if (!is_run_key(subkey)) return {nullptr, kAccessDenied};
  return {std::make_unique<RunKey>(), kSuccess};
}

}  // namespace platform::registry
