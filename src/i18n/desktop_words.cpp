#include "i18n/desktop_words.h"

#include <atomic>

#include "i18n/i18n.h"

namespace velorin::i18n {
namespace {

// One flag per shortcut key: set once by the start, read by any thread.
std::atomic<bool> fallback_space{false};
std::atomic<bool> fallback_v{false};
std::atomic<bool> fallback_h{false};
std::atomic<bool> tray_shown_flag{true};

std::atomic<bool>* fallback_flag(const std::string& key) {
  if (key == "Space") return &fallback_space;
  if (key == "V") return &fallback_v;
  if (key == "H") return &fallback_h;
  return nullptr;
}

}  // namespace

std::string shortcut_words(const std::string& key, bool french, Desktop desktop, bool fallback) {
  const std::string name = key == "Space" ? (french ? "Espace" : "Space") : key;
  if (fallback) return (french ? "Ctrl + Alt + Maj + " : "Ctrl + Alt + Shift + ") + name;
  return (desktop == Desktop::Windows ? "Windows + Alt + " : "Super + Alt + ") + name;
}

std::string shortcut_words(const std::string& key, bool french) {
  const auto* flag = fallback_flag(key);
  return shortcut_words(key, french, kThisDesktop, flag != nullptr && flag->load());
}

std::string shortcut_words(const std::string& key) { return shortcut_words(key, is_french()); }

void note_fallback_shortcut(const std::string& key, bool fell_back) {
  if (auto* flag = fallback_flag(key)) flag->store(fell_back);
}

std::string menu_way(bool french, Desktop desktop, bool tray_shown) {
  if (desktop == Desktop::Windows)
    return french ? "mon icône en bas à droite, près de l'horloge" : "my icon at the bottom right, by the clock";
  if (tray_shown) return french ? "mon icône dans la zone de notification" : "my icon in the system tray";
  return french ? std::string("mon menu, ouvert par la commande « ") + kMenuCommand + " »"
                : std::string("my menu, opened with the command \"") + kMenuCommand + "\"";
}

std::string menu_way(bool french) { return menu_way(french, kThisDesktop, tray_shown_flag.load()); }

std::string menu_way() { return menu_way(is_french()); }

bool menu_has_icon() { return kThisDesktop == Desktop::Windows || tray_shown_flag.load(); }

void note_tray_shown(bool shown) { tray_shown_flag.store(shown); }

}  // namespace velorin::i18n
