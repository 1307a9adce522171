#include "autostart.h"

#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/registry.h"
#include "sys/windows/registry.h"
#include "util/utf.h"

namespace velorin::autostart {
namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValueName = "Velorin";

bool enabled_in(platform::registry::Key& key) {
  const auto value = sys::windows::read_raw_value(key, kValueName);
  if (!value.ok()) return false;
  return value.type == platform::registry::kString || value.type == platform::registry::kExpandString ||
         value.type == platform::registry::kMultiString;
}

}  // namespace

bool is_enabled() {
  auto opened = platform::registry::open_current_user_read(kRunKey);
  if (!opened.key) return false;
  return enabled_in(*opened.key);
}

bool set(bool on) {
  auto opened = sys::windows::open_hkcu_key_for_write(kRunKey);
  if (!opened.key) return is_enabled();
  if (on) {
    const auto exe = platform::executable_path();
    // The quotes are part of the data, so a path with spaces starts as one program.
    std::string quoted = "\"";
    if (exe) quoted += util::path_to_utf8(*exe);
    quoted += '"';
    opened.key->set(kValueName, platform::registry::kString, sys::windows::string_value_bytes(quoted));
  } else {
    opened.key->remove(kValueName);
  }
  return enabled_in(*opened.key);
}

}  // namespace velorin::autostart
