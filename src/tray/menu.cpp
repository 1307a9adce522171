/*
 * Composes the tray menu's entries from fixed text tables and a snapshot of settings, without
 * touching native items. The ids written here are a contract: create() looks built items up by
 * them, and MenuHandler dispatches on the exact id or on the "appearance:" and "conv:" prefixes.
 * recent_entries writes conversation numbers into ids, and parse_conversation_id reads them back
 * after a click. Nothing is kept between calls, so later changes of mark or text go to the native
 * items instead.
 */
#include "tray/menu.h"

#include <limits>

#include "i18n/desktop_words.h"
#include "machine/gate.h"

namespace velorin::tray {
namespace {

using platform::tray::Kind;

struct Texts {
  const char* id;
  const char* french;
  const char* english;
};

// create() collects the items to re-mark through appearance::menu_ids(), so ids here and in
// kPlacements must match that list; an id found only there would give an empty TrayItem that
// ignores every mark.
constexpr Texts kSizes[] = {
    {"appearance:size:small", "Petit", "Small"},
    {"appearance:size:medium", "Moyen", "Medium"},
    {"appearance:size:large", "Grand", "Large"},
};

constexpr Texts kPlacements[] = {
    {"appearance:follow", "Suit la souris", "Follows the mouse"},
    {"appearance:corner:bottom-right", "Dans un coin : bas à droite", "In a corner: bottom right"},
    {"appearance:corner:bottom-left", "Dans un coin : bas à gauche", "In a corner: bottom left"},
    {"appearance:corner:top-right", "Dans un coin : haut à droite", "In a corner: top right"},
    {"appearance:corner:top-left", "Dans un coin : haut à gauche", "In a corner: top left"},
    {"appearance:discreet", "Discret (seulement l'icône)", "Discreet (icon only)"},
};

Entry plain(bool french, const char* id, const char* fr, const char* en) {
  return Entry{Kind::Plain, id, french ? fr : en, false, true, {}};
}

Entry check(bool french, const char* id, const char* fr, const char* en, bool checked) {
  return Entry{Kind::Check, id, french ? fr : en, checked, true, {}};
}

// Returned without children: the caller adds them, or refresh_recent_menu does later on the native
// submenu.
Entry submenu(bool french, const char* id, const char* fr, const char* en) {
  return Entry{Kind::Submenu, id, french ? fr : en, false, true, {}};
}

// Uses the same predicate as MenuHandler::appearance_change, so the initial marks and those set
// after a click agree.
Entry appearance_item(bool french, const Texts& row, const Appearance& current) {
  return check(french, row.id, row.french, row.english, is_current_appearance_item(current, row.id));
}

}  // namespace

std::string toggle_text(bool french, bool shown) {
  const std::string keys = " (" + i18n::shortcut_words("H", french) + ")";
  if (shown) return (french ? "Masquer le velorin" : "Hide the ghost") + keys;
  return (french ? "Afficher le velorin" : "Show the ghost") + keys;
}

std::vector<Entry> menu_entries(const MenuSettings& s) {
  const bool fr = s.french;
  Entry appearance = submenu(fr, "appearance", "Apparence", "Appearance");
  for (const auto& row : kSizes) appearance.children.push_back(appearance_item(fr, row, s.appearance));
  // The empty id keeps the separator out of the map of items that build() fills.
  appearance.children.push_back(Entry{Kind::Separator, "", "", false, true, {}});
  for (const auto& row : kPlacements) appearance.children.push_back(appearance_item(fr, row, s.appearance));

  // Assumes a visible ghost at construction; show_toggle_state retitles the item afterwards.
  Entry toggle{Kind::Plain, "toggle", toggle_text(fr, true), false, true, {}};
  Entry session{Kind::Plain, "session", s.session_label, false, true, {}};

  // Entries are appended in this order. A new id also needs a branch in MenuHandler::operator(),
  // which ignores ids it does not know. "guide" starts unticked because its mode is not stored.
  return {
      toggle,
      appearance,
      check(fr, "guide", "Mode guide", "Guide mode", false),
      plain(fr, "memories", "Ce dont je me souviens…", "What I remember…"),
      plain(fr, "forget", "Tout oublier", "Forget everything"),
      check(fr, "auto", "Mode auto (actions sans risque)", "Auto mode (safe actions)", s.auto_mode),
      plain(fr, "undo", "Annuler la dernière action", "Undo the last action"),
      plain(fr, "journal", "Journal des actions", "Action log"),
      plain(fr, "deny", "Liste de refus…", "Deny list…"),
      check(fr, "power-saver", "Économiseur d'énergie", "Power saver", s.power_saver),
      submenu(fr, "recent", "Conversations récentes", "Recent conversations"),
      plain(fr, "web-conversations", "Mes conversations sur le site", "My conversations on the website"),
      plain(fr, "account", "Mon compte", "My account"),
      session,
      plain(fr, "intro", "Revoir la présentation", "Replay the intro"),
      plain(fr, "open-log", "Ouvrir le journal", "Open the app log"),
      check(fr, "autostart", "Lancer au démarrage", "Launch at startup", s.autostart),
      plain(fr, "quit", "Quitter", "Quit"),
  };
}

// Built with parent 0, so the item exists outside the menu until insert_update_item places it.
Entry update_entry(bool french) { return plain(french, "update-app", "Mettre à jour Velorin", "Update Velorin"); }

Entry announcement_entry(bool french) {
  return plain(french, "announcement", "Voir l'annonce", "See the announcement");
}

std::vector<Entry> recent_entries(const std::vector<std::pair<std::uint64_t, std::string>>& list, bool french) {
  std::vector<Entry> entries;
  if (list.empty()) {
    // Disabled placeholder; even if its id reached the handler, "none" would fail to parse and
    // nothing would be resumed.
    entries.push_back(Entry{Kind::Plain, "conv:none", french ? "Aucune conversation" : "No conversations", false,
                            false, {}});
    return entries;
  }
  for (const auto& [id, label] : list)
    entries.push_back(Entry{Kind::Plain, "conv:" + std::to_string(id), label, false, true, {}});
  return entries;
}

std::optional<std::uint64_t> parse_conversation_id(std::string_view rest) {
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  // Tested after the sign is removed, so a lone "+" is refused like empty text; "++7" fails in the
  // loop at its second plus.
  if (rest.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, since unsigned overflow would wrap silently to another id. With
    // value 1844674407370955161, digit 5 passes and gives exactly kMax, while digit 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string deny_header(bool french) { return machine::deny_list_header(french); }

// Ends with a newline so that text added after it starts on its own line; save_empty_memories
// writes it as the entire file.
std::string memories_header(bool french) {
  if (french)
    return "# Ce dont Velorin se souvient de toi, un souvenir par ligne.\n"
           "# Tu peux modifier ou effacer ce que tu veux : il le relit à chaque question.\n";
  return "# What Velorin remembers about you, one memory per line.\n"
         "# Change or delete anything you like: it reads this again with every question.\n";
}

}  // namespace velorin::tray
