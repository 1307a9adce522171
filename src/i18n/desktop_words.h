#pragma once
// How the program names, in what it tells the user, the keys of its shortcuts and the way
// to its menu. Both differ between systems ("Windows" is "Super" on Linux, whose panels
// put the tray anywhere, or nowhere), and with what the start actually got (a shortcut
// that fell back to Control + Alt + Shift, a desktop without a tray).
#include <string>

namespace velorin::i18n {

enum class Desktop { Windows, Linux };

#ifdef _WIN32
inline constexpr Desktop kThisDesktop = Desktop::Windows;
#else
inline constexpr Desktop kThisDesktop = Desktop::Linux;
#endif

// The combination of one of the shortcut keys ("Space", "V", "H") as the user presses
// it: "Windows + Alt + Espace", "Super + Alt + V", "Ctrl + Alt + Maj + H"...
std::string shortcut_words(const std::string& key, bool french, Desktop desktop, bool fallback);
// The same for this system and the combination the start registered.
std::string shortcut_words(const std::string& key, bool french);
// ... in the UI language.
std::string shortcut_words(const std::string& key);
// The start registered the fallback combination of the key (the main one was taken).
void note_fallback_shortcut(const std::string& key, bool fell_back = true);

// Where the user opens the menu, to be followed by " → item": "mon icône en bas à
// droite, près de l'horloge", or on Linux "mon icône dans la zone de notification", or,
// with no tray to show it, the command that pops the menu up at the pointer.
std::string menu_way(bool french, Desktop desktop, bool tray_shown);
// The same for this system and whether the icon found a tray.
std::string menu_way(bool french);
// ... in the UI language.
std::string menu_way();
// Whether the menu hangs from an icon the user can click.
bool menu_has_icon();
// The tray icon found a place (true) or had none to show in (false).
void note_tray_shown(bool shown);

// The command that pops the menu up at the pointer (Linux, where a tray may be missing),
// when the program's name is found on PATH.
inline constexpr const char* kMenuCommand = "velorin --menu";

// The same command as the user can type it in a shell: by name when a folder of PATH holds
// the program, else by the executable's full path, quoted when a shell would split or
// expand it. A path no one can type (control characters, not UTF-8) gives the name.
std::string menu_command(bool name_on_path, const std::string& executable);
// What the start found out: the command to name, and whether an applications entry of the
// desktop carries the "Menu" action.
void note_menu_reach(const std::string& command, bool app_action);
// The noted command (kMenuCommand until then) and action.
std::string menu_command();
bool menu_app_action();

}  // namespace velorin::i18n
