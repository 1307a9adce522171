#include "uia/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "i18n/i18n.h"
#include "platform/text_forms.h"
#include "util/fold.h"
#include "util/round.h"
#include "util/text.h"
#include "util/unicode.h"

namespace velorin::uia {
namespace acc = platform::accessibility;
namespace {

constexpr std::size_t kValueChars = 80;

std::int32_t to_logical(double pixels, double scale) { return util::round_i32(pixels / scale); }

std::string join_path(const std::vector<std::size_t>& path) {
  std::string id;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) id += '.';
    id += std::to_string(path[i]);
  }
  return id;
}

// One decimal segment of an id: digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> parse_index(std::string_view segment) {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::string> role_word(acc::ControlKind kind) {
  switch (kind) {
    case acc::ControlKind::button: return "bouton";
    case acc::ControlKind::check_box: return "case à cocher";
    case acc::ControlKind::field: return "champ";
    case acc::ControlKind::link: return "lien";
    case acc::ControlKind::menu_item: return "menu";
    case acc::ControlKind::radio_button: return "bouton radio";
    case acc::ControlKind::tab: return "onglet";
    case acc::ControlKind::other: break;
  }
  return std::nullopt;
}

bool is_sensitive_name(std::string_view name) {
  static const char* const kWords[] = {"mot de passe", "password", "passe", "carte", "card", "cvv",
                                       "cvc",          "iban",     "bic",   "code secret", "pin"};
  std::string words = " ";
  bool blank = true;
  for (const char32_t c : util::decode_utf8(util::lower_unicode(name))) {
    if (util::is_alphanumeric(c)) {
      util::append_utf8(words, c);
      blank = false;
    } else if (!blank) {
      words += ' ';
      blank = true;
    }
  }
  if (!blank) words += ' ';
  for (const char* word : kWords) {
    if (words.find(std::string(" ") + word + " ") != std::string::npos) return true;
  }
  return false;
}

UiSnapshot walk(acc::ForegroundWindow& window, const WalkLimits& limits) {
  UiSnapshot snapshot;
  snapshot.title = window.title;
  snapshot.window = window.identity;
  if (!window.root) return snapshot;
  const double scale = window.scale >= 1.0 ? window.scale : 1.0;
  const auto start = limits.now();

  struct Entry {
    std::unique_ptr<acc::Node> node;
    std::vector<std::size_t> path;
    bool is_root = false;
  };
  std::vector<Entry> stack;
  // The root is walked through a borrowed pointer so that the window keeps it for the
  // password search after the walk.
  struct Borrowed final : acc::Node {
    explicit Borrowed(acc::Node& n) : inner(n) {}
    acc::Node& inner;
    std::vector<std::unique_ptr<acc::Node>> children() override { return inner.children(); }
    bool on_screen() override { return inner.on_screen(); }
    std::string name() override { return inner.name(); }
    bool is_password() override { return inner.is_password(); }
    acc::ControlKind kind() override { return inner.kind(); }
    acc::ScreenRect bounds() override { return inner.bounds(); }
    std::optional<acc::FieldState> field() override { return inner.field(); }
    void focus() override { inner.focus(); }
    bool set_value(const std::string& text) override { return inner.set_value(text); }
    util::Result<bool> press() override { return inner.press(); }
    bool visible_password_below() override { return inner.visible_password_below(); }
  };
  stack.push_back(Entry{std::make_unique<Borrowed>(*window.root), {}, true});

  while (!stack.empty()) {
    if (snapshot.elements.size() >= limits.max_elements) break;
    if (limits.now() - start > limits.budget) break;
    if (stack.back().path.size() > limits.max_depth) break;  // too deep ends the whole walk
    Entry entry = std::move(stack.back());
    stack.pop_back();
    acc::Node& node = *entry.node;
    if (!entry.is_root && !node.on_screen()) continue;  // with everything below it

    const std::string name = util::trim_unicode(node.name());
    const bool password = node.is_password();
    const acc::ControlKind kind = node.kind();
    if (password) snapshot.has_password = true;
    const auto role = role_word(kind);
    if (role && !password && !is_sensitive_name(name)) {
      UiElement element;
      element.id = join_path(entry.path);
      element.role = *role;
      element.name = name;
      bool listed = true;
      if (kind == acc::ControlKind::field) {
        const auto state = node.field();
        if (!state || state->read_only) {
          listed = false;  // read-only and value-less fields are of no use to fill
        } else {
          element.value = util::take_chars(util::trim_unicode(state->value), kValueChars);
        }
      }
      if (listed) {
        const acc::ScreenRect r = node.bounds();
        element.rect = Rect{to_logical(r.left - window.frame.left, scale), to_logical(r.top - window.frame.top, scale),
                            to_logical(r.right - r.left, scale), to_logical(r.bottom - r.top, scale)};
        snapshot.elements.push_back(std::move(element));
      }
    }
    auto children = node.children();
    for (std::size_t i = children.size(); i-- > 0;) {
      std::vector<std::size_t> path = entry.path;
      path.push_back(i);
      stack.push_back(Entry{std::move(children[i]), std::move(path), false});
    }
  }
  // A password field the walk did not reach (past the limits) still counts when shown.
  if (!snapshot.has_password && window.root->visible_password_below()) snapshot.has_password = true;
  return snapshot;
}

util::Result<acc::ForegroundWindow> foreground_element(std::optional<std::uintptr_t> window) {
  if (auto connected = acc::connect(); !connected) {
    return util::fail(std::string(i18n::pick("accessibilité indisponible : ", "accessibility unavailable: ")) +
                      connected.error());
  }
  auto found = acc::foreground(window);
  if (!found) return std::move(found).failure();
  if (!found->has_value()) return util::fail(i18n::pick("aucune fenêtre active", "no active window"));
  return std::move(**found);
}

UiSnapshot snapshot_foreground(std::optional<std::uintptr_t> window) {
  auto element = foreground_element(window);
  if (!element) return {};
  return walk(*element);
}

bool names_password_prompt(std::string_view title, std::string_view program) {
  static const char* const kWords[] = {
      "authentification requise", "authentication required", "keepass",           "bitwarden",
      "1password",                "proton pass",             "seahorse",          "mots de passe et clés",
      "passwords and keys",       "polkit",                  "gcr-prompter",      "credentialuibroker",
      "sécurité windows",         "windows security",        "lockapp",           "logonui",
      "consent.exe",              "dashlane",                "mot de passe",      "password"};
  // Compared as the title reads: accents composed however they were written, any run of
  // white space one blank ("Se\u0301curite\u0301", "Authentication  required").
  const std::string text = util::lower_unicode(
      util::collapse_white_space(platform::text::composed(std::string(title) + " " + std::string(program))));
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](const char* word) { return text.find(word) != std::string::npos; });
}

bool password_screen(const UiSnapshot& snapshot, std::string_view program) {
  return snapshot.has_password || names_password_prompt(snapshot.title, program);
}

std::unique_ptr<acc::Node> node_at(std::unique_ptr<acc::Node> root, std::string_view id) {
  std::unique_ptr<acc::Node> current = std::move(root);
  std::size_t pos = 0;
  while (current && pos <= id.size()) {
    const std::size_t dot = std::min(id.find('.', pos), id.size());
    const std::string_view segment = id.substr(pos, dot - pos);
    pos = dot + 1;
    if (segment.empty()) continue;
    const auto index = parse_index(segment);
    if (!index) return nullptr;
    auto children = current->children();
    if (*index >= children.size()) return nullptr;
    current = std::move(children[static_cast<std::size_t>(*index)]);
  }
  return current;
}

}  // namespace velorin::uia
