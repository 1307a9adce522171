/*
 * Words the shortcuts and the way to the menu for the user, in French or English and by desktop.
 * The shorter overloads fill in the language, this desktop and what the note_ functions last
 * recorded. That record is process-wide: atomics for the flags, a mutex for the menu command and
 * its app action. Until something is noted, the texts assume no fallback shortcut and a visible
 * tray icon.
 */
#include "i18n/desktop_words.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "i18n/i18n.h"
#include "util/utf.h"

namespace velorin::i18n {
namespace {

// One flag per shortcut key: set once by the start, read by any thread.
std::atomic<bool> fallback_space{false};
std::atomic<bool> fallback_v{false};
std::atomic<bool> fallback_h{false};
std::atomic<bool> tray_shown_flag{true};
std::mutex reach_lock;
std::string reach_command = kMenuCommand;
bool reach_app_action = false;

std::atomic<bool>* fallback_flag(const std::string& key) {
  if (key == "Space") return &fallback_space;
  if (key == "V") return &fallback_v;
  if (key == "H") return &fallback_h;
  return nullptr;
}

}  // namespace

std::string shortcut_words(const std::string& key, bool french, Desktop desktop, bool fallback) {
  const std::string name = key == "Space" ? (french ? "Espace" : "Space") : key;
  // A fallback wins over the desktop: Space in French gives Ctrl + Alt + Maj + Espace on any of
  // them.
  if (fallback) return (french ? "Ctrl + Alt + Maj + " : "Ctrl + Alt + Shift + ") + name;
  return (desktop == Desktop::Windows ? "Windows + Alt + " : "Super + Alt + ") + name;
}

std::string shortcut_words(const std::string& key, bool french) {
  const auto* flag = fallback_flag(key);
  return shortcut_words(key, french, kThisDesktop, flag != nullptr && flag->load());
}

std::string shortcut_words(const std::string& key) { return shortcut_words(key, is_french()); }

void note_fallback_shortcut(const std::string& key, bool fell_back) {
  // Other keys have no flag, so noting one changes nothing and its words stay those of the normal
  // shortcut.
  if (auto* flag = fallback_flag(key)) flag->store(fell_back);
}

std::string menu_way(bool french, Desktop desktop, bool tray_shown) {
  if (desktop == Desktop::Windows)
    return french ? "mon icône en bas à droite, près de l'horloge" : "my icon at the bottom right, by the clock";
  if (tray_shown) return french ? "mon icône dans la zone de notification" : "my icon in the system tray";
  // menu_command takes reach_lock, which is not recursive, so this must not be reached with that
  // lock held.
  return french ? "mon menu, ouvert par la commande « " + menu_command() + " »"
                : "my menu, opened with the command \"" + menu_command() + "\"";
}

std::string menu_way(bool french) { return menu_way(french, kThisDesktop, tray_shown_flag.load()); }

std::string menu_way() { return menu_way(is_french()); }

bool menu_has_icon() { return kThisDesktop == Desktop::Windows || tray_shown_flag.load(); }

void note_tray_shown(bool shown) { tray_shown_flag.store(shown); }

std::string menu_command(bool name_on_path, const std::string& executable) {
  if (name_on_path || executable.empty() || executable[0] != '/' || !util::is_valid_utf8(executable))
    return kMenuCommand;
  bool plain = true;
  for (const unsigned char c : executable) {
    // Must come before the strchr below, which would also match a zero byte, the end of its own
    // list.
    if (c < 0x20 || c == 0x7f) return kMenuCommand;
    plain = plain && (std::isalnum(c) != 0 || std::strchr("/._+-,:@%", c) != nullptr);
  }
  if (plain) return executable + " --menu";
  // Between single quotes a shell takes everything as it is but the quote itself.
  std::string quoted = "'";
  // A quote in the path closes the quoted text, adds an escaped quote and opens it again: /a'b
  // becomes '/a'\''b' --menu.
  for (const char c : executable) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "' --menu";
}

void note_menu_reach(const std::string& command, bool app_action) {
  std::lock_guard<std::mutex> guard(reach_lock);
  reach_command = command;
  reach_app_action = app_action;
}

std::string menu_command() {
  std::lock_guard<std::mutex> guard(reach_lock);
  return reach_command;
}

bool menu_app_action() {
  std::lock_guard<std::mutex> guard(reach_lock);
  return reach_app_action;
}

}  // namespace velorin::i18n
