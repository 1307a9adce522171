#include "uia/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "i18n/i18n.h"
#include "util/text.h"

namespace velorin::uia {
namespace acc = platform::accessibility;
namespace {

constexpr std::size_t kValueChars = 80;

// Decodes UTF-8 into code points; a malformed byte becomes U+FFFD.
std::u32string decode(std::string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1Fu) : len == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    bool good = true;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) good = false;
      c = (c << 6) | (b & 0x3Fu);
    }
    if (!good) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t lower_char(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;                       // Latin-1
  if (c == 0x130) return 'i';                                          // İ
  if (c == 0x178) return 0xFF;                                         // Ÿ
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 0) ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;            // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                         // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x1E00 && c <= 0x1EFF) return (c % 2 == 0) ? c + 1 : c;     // Latin Extended Additional
  return c;
}

// Letters and digits as the sensitive-name test counts them: the ASCII ones, plus the
// alphabetic and numeric characters beyond Latin-1's symbols. Punctuation and symbol
// blocks are known ranges; everything else above them counts as a letter.
bool is_word_char(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (c <= 0xA9) return false;
  switch (c) {
    case 0xAA: case 0xB5: case 0xBA: return true;                       // ª µ º
    case 0xB2: case 0xB3: case 0xB9: case 0xBC: case 0xBD: case 0xBE: return true;  // ² ³ ¹ ¼ ½ ¾
    case 0xD7: case 0xF7: return false;                                 // × ÷
    default: break;
  }
  if (c < 0xC0) return false;
  const std::pair<char32_t, char32_t> not_letters[] = {
      {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2100, 0x214F}, {0x2190, 0x245F}, {0x2500, 0x27FF},
      {0x2900, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3000, 0x3004}, {0x3008, 0x3020}, {0xD800, 0xF8FF},
      {0xFE10, 0xFE1F}, {0xFE30, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},
      {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FAFF}};
  for (const auto& [from, to] : not_letters)
    if (c >= from && c <= to) return false;
  return true;
}

std::int32_t to_logical(double pixels, double scale) {
  const double v = std::round(pixels / scale);  // halves away from zero
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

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

std::string lower(std::string_view text) {
  std::string out;
  for (const char32_t c : decode(text)) encode(lower_char(c), out);
  return out;
}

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
  for (const char32_t c : decode(name)) {
    const char32_t l = lower_char(c);
    if (is_word_char(l)) {
      encode(l, words);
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

util::Result<acc::ForegroundWindow> foreground_element() {
  if (auto connected = acc::connect(); !connected) {
    return util::fail(std::string(i18n::pick("accessibilité indisponible : ", "accessibility unavailable: ")) +
                      connected.error());
  }
  auto found = acc::foreground();
  if (!found) return util::fail(found.error());
  if (!found->has_value()) return util::fail(i18n::pick("aucune fenêtre active", "no active window"));
  return std::move(**found);
}

UiSnapshot snapshot_foreground() {
  auto window = foreground_element();
  if (!window) return {};
  return walk(*window);
}

bool password_screen(const UiSnapshot& snapshot, std::string_view program) {
  if (snapshot.has_password) return true;
  static const char* const kWords[] = {
      "authentification requise", "authentication required", "keepass",           "bitwarden",
      "1password",                "proton pass",             "seahorse",          "mots de passe et clés",
      "passwords and keys",       "polkit",                  "gcr-prompter",      "credentialuibroker",
      "sécurité windows",         "windows security",        "lockapp",           "logonui",
      "consent.exe",              "dashlane"};
  const std::string text = lower(snapshot.title + " " + std::string(program));
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](const char* word) { return text.find(word) != std::string::npos; });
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
