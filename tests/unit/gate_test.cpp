// The action gate: deny list, the rules of each kind, questions, approvals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "machine/gate.h"
#include "machine/gate_report.h"
#include "support/test_support.h"
#include "util/path_parts.h"
#include "util/utf.h"

namespace velorin {
namespace {
namespace fs = std::filesystem;
namespace da = agent::desk_action;
using machine::ActionContext;

std::string L(const char* fr, const char* en) { return i18n::pick(fr, en); }

// A path under the home as messages show it: "~/" then the rest as the action wrote it.
std::string shown(const std::string& rest) { return "~/" + rest; }

std::string fill(std::string text, std::initializer_list<std::string> values) {
  std::size_t from = 0;
  for (const auto& value : values) {
    const auto at = text.find("{}", from);
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::canonical(dir.path());
    env.set(util::home_variable(), util::path_to_utf8(home));
    // A memory settings store where the desktop keeps its settings in GSettings.
    env.set("GSETTINGS_BACKEND", "memory");
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "Desktop");
    test::write_file(home / "Documents" / "old.txt", "old\n");
    test::write_file(home / "Desktop" / "a.txt", "a\n");
  }
  void deny(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    test::write_file(folders.roaming() / "refus.txt", text);
  }

  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  fs::path home;
};

struct Row {
  std::string name;
  agent::DeskAction action;
  std::vector<std::string> deny;
  ActionContext context;
  bool refused;
  std::string text;  // the refusal or the question
  std::optional<std::string> key = std::nullopt;
  bool auto_ok = false;
  bool screen = false;
};

TEST_F(GateTest, Table) {
  const ActionContext plain{"", "firefox", "", false};
  const ActionContext titled{"Doc - Writer", "soffice", "", false};
  const std::string deny_prefix = L("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")");
  const std::string not_exist = L("{} n'existe pas", "{} doesn't exist");
  const std::string terminal = L(
      "je ne tape pas dans un terminal : ce serait lancer une commande. Demande-moi la commande, je te la montrerai",
      "I don't type into a terminal: that would run a command. Ask me for the command and I'll show it to you");
  const std::string combo = L("{} ouvre une invite de commande ou touche au système : je ne l'envoie pas",
                              "{} opens a command prompt or changes the system: I won't send it");
  const std::string share = L("je n'ouvre ni partage réseau ni chemin de périphérique : « {} »",
                              "I don't open network shares or device paths: \"{}\"");
  const std::string warning = L(" Attention : ça vient de ce qui est affiché, pas de ta question.",
                                " Careful: this comes from what's on screen, not from your question.");
  const std::string open_q = L("J'ouvre « {} » ?", "Open \"{}\"?");
  const std::string type_q = L("Je tape « {} » dans {} ?", "Type \"{}\" into {}?");
  const std::string press_q = L("J'appuie sur {}{} ?", "Press {}{}?");
  const std::string in_doc = L(" dans « Doc - Writer »", " in \"Doc - Writer\"");
  const std::string theme_q = L("Je change le réglage « {} » : {} devient {} ?", "Change the setting \"{}\" from {} to {}?");

  const std::vector<Row> rows = {
      // Open
      {"link", da::Open{"https://host/a/b"}, {}, plain, false, fill(L("J'ouvre le lien {} ?", "Open the link {}?"), {"host"}), std::nullopt, false},
      {"app", da::Open{"notepad"}, {}, plain, false, fill(open_q, {"notepad"}), "ouvrir:notepad", true},
      {"app folded key", da::Open{"Bloc-Notes"}, {}, plain, false, fill(open_q, {"Bloc-Notes"}), "ouvrir:bloc-notes", true},
      {"UNC share", da::Open{"\\\\server\\share\\a.txt"}, {}, plain, true, fill(share, {"\\\\server\\share\\a.txt"})},
      {"UNC with slashes", da::Open{"//server/share"}, {}, plain, true, fill(share, {"//server/share"})},
      {"device path", da::Open{"\\\\?\\C:\\x"}, {}, plain, true, fill(share, {"\\\\?\\C:\\x"})},
      {"file share link", da::Open{"file://server/share/a"}, {}, plain, true, fill(share, {"file://server/share/a"})},
      {"smb link", da::Open{"smb://nas/films"}, {}, plain, true, fill(share, {"smb://nas/films"})},
      {"local file link", da::Open{"file:///home/a.pdf"}, {}, plain, false, fill(open_q, {"a.pdf"}), "ouvrir:file:///home/a.pdf", true},
      {"launchable path always asks", da::Open{"~/Desktop/run.BAT"}, {}, plain, false, fill(open_q, {"run.BAT"}), std::nullopt, false},
      {"launchable windows path", da::Open{"C:\\Tools\\setup.exe"}, {}, plain, false, fill(open_q, {"C:\\Tools\\setup.exe"}), std::nullopt, false},
#ifndef _WIN32
      {"desktop entry always asks", da::Open{"~/Desktop/evil.desktop"}, {}, plain, false, fill(open_q, {"evil.desktop"}), std::nullopt, false},
      {"shell script always asks", da::Open{"/tmp/x.sh"}, {}, plain, false, fill(open_q, {"x.sh"}), std::nullopt, false},
#endif
      // Folder
      {"folder", da::Folder{"~/Documents/Factures"}, {}, plain, false,
       fill(L("Je crée le dossier {} ?", "Create the folder {}?"), {shown("Documents/Factures")}), "dossier:~/Documents", true},
      {"folder exists", da::Folder{"~/Documents"}, {}, plain, true,
       fill(L("le dossier {} existe déjà", "the folder {} already exists"), {shown("Documents")})},
      {"folder launchable", da::Folder{"~/Desktop/tool.exe"}, {}, plain, true,
       fill(L("{} pourrait se lancer tout seul plus tard : je ne l'écris pas", "{} could start by itself later: I won't write it"), {shown("Desktop/tool.exe")})},
      // Write
      {"write new", da::Write{"~/Documents/new.txt", "a\nb\n"}, {}, plain, false,
       fill(L("Je crée {} ({} ligne{}) : « {} » ?", "Create {} ({} line{}): \"{}\"?"), {shown("Documents/new.txt"), "2", "s", "a b"}), "ecrire:~/Documents", false},
      {"write one line", da::Write{"~/Documents/one.txt", "a"}, {}, plain, false,
       fill(L("Je crée {} ({} ligne{}) : « {} » ?", "Create {} ({} line{}): \"{}\"?"), {shown("Documents/one.txt"), "1", "", "a"}), "ecrire:~/Documents", false},
      {"write replaces", da::Write{"~/Documents/old.txt", ""}, {}, plain, false,
       fill(L("Je remplace {} ({} ligne{}), l'ancien est gardé pour pouvoir annuler : « {} » ?", "Replace {} ({} line{})? The old one is kept so you can undo: \"{}\""),
            {shown("Documents/old.txt"), "1", "", ""}), std::nullopt, false},
      {"write folder", da::Write{"~/Documents", "x"}, {}, plain, true, fill(L("{} est un dossier", "{} is a folder"), {shown("Documents")})},
      {"write hidden", da::Write{"~/.bashrc", "x"}, {}, plain, true,
       L("« ~/.bashrc » : je ne touche pas aux dossiers cachés", "\"~/.bashrc\": I don't touch hidden folders")},
      // Move
      {"move", da::Move{"~/Desktop/a.txt", "~/Documents/a.txt"}, {}, plain, false,
       fill(L("Je déplace {} vers {} ?", "Move {} to {}?"), {shown("Desktop/a.txt"), shown("Documents/a.txt")}), "deplacer:~/Documents", false},
      {"move missing", da::Move{"~/Desktop/missing.txt", "~/Documents/x.txt"}, {}, plain, true, fill(not_exist, {shown("Desktop/missing.txt")})},
      {"move over", da::Move{"~/Desktop/a.txt", "~/Documents/old.txt"}, {}, plain, true,
       fill(L("{} existe déjà : je n'écrase rien", "{} already exists: I won't overwrite anything"), {shown("Documents/old.txt")})},
      // Trash
      {"trash", da::Trash{"~/Desktop/a.txt"}, {}, plain, false,
       fill(L("Je mets {} à la corbeille ?", "Move {} to the trash?"), {shown("Desktop/a.txt")}), std::nullopt, false},
      {"trash missing", da::Trash{"~/Desktop/none"}, {}, plain, true, fill(not_exist, {shown("Desktop/none")})},
      // Setting
      {"setting scope", da::Setting{"Windows", "theme", "clair"}, {}, plain, true,
       L("réglage Windows theme inconnu : seuls les réglages « windows » sont possibles", "unknown setting Windows theme: only \"windows\" settings are possible")},
      {"setting key", da::Setting{"windows", "Theme", "clair"}, {}, plain, true,
       L("réglage windows Theme inconnu : je ne connais pas le réglage Theme", "unknown setting windows Theme: I don't know the setting Theme")},
      {"setting", da::Setting{"windows", "theme", "sombre"}, {}, plain, false, fill(theme_q, {"theme", "clair", "sombre"}), "regler:theme", true},
#ifndef _WIN32
      {"setting this desktop lacks", da::Setting{"windows", "transparence", "oui"}, {}, plain, true,
       L("réglage windows transparence inconnu : le réglage transparence n'existe pas sur ce bureau, seulement sur Windows",
         "unknown setting windows transparence: the setting transparence doesn't exist on this desktop, only on Windows")},
#endif
      // Type
      {"type", da::Type{"bonjour   à tous"}, {}, plain, false, fill(type_q, {"bonjour à tous", L("la fenêtre active", "the active window")})},
      {"type titled", da::Type{"x"}, {}, titled, false, fill(type_q, {"x", L("« Doc - Writer »", "\"Doc - Writer\"")})},
      {"type pwsh", da::Type{"x"}, {}, ActionContext{"", "pwsh-preview", "", false}, true, terminal},
      {"type windows terminal", da::Type{"x"}, {}, ActionContext{"", "WindowsTerminal", "", false}, true, terminal},
      {"type gnome terminal", da::Type{"x"}, {}, ActionContext{"", "gnome-terminal-server", "", false}, true, terminal},
      {"type konsole", da::Type{"x"}, {}, ActionContext{"", "konsole", "", false}, true, terminal},
      {"type zsh", da::Type{"x"}, {}, ActionContext{"", "zsh", "", false}, true, terminal},
      {"type bashful", da::Type{"x"}, {}, ActionContext{"", "bashful", "", false}, false, fill(type_q, {"x", L("la fenêtre active", "the active window")})},
      // Keys
      {"keys task manager", da::Keys{"Ctrl+Shift+Échap"}, {}, plain, true, fill(combo, {"Ctrl+Shift+Échap"})},
      {"keys ctrl alt", da::Keys{"alt + ctrl + suppr"}, {}, plain, true, fill(combo, {"alt + ctrl + suppr"})},
      {"keys control alt", da::Keys{"control+alt+suppr"}, {}, plain, true, fill(combo, {"control+alt+suppr"})},
      {"keys win", da::Keys{"win+r"}, {}, plain, true, fill(combo, {"win+r"})},
      {"keys super", da::Keys{"Super"}, {}, plain, true, fill(combo, {"Super"})},
      {"keys run box", da::Keys{"alt+F2"}, {}, plain, true, fill(combo, {"alt+F2"})},
      {"keys ctrl shift enter", da::Keys{"maj+ctrl+entrée"}, {}, plain, true, fill(combo, {"maj+ctrl+entrée"})},
      {"keys alt f4", da::Keys{"alt+f4"}, {}, titled, false, fill(press_q, {"alt+f4", in_doc})},
      {"keys ctrl shift tab", da::Keys{"ctrl+shift+tab"}, {}, plain, false, fill(press_q, {"ctrl+shift+tab", ""})},
      {"keys into a terminal", da::Keys{"enter"}, {}, ActionContext{"", "xterm", "", false}, true,
       L("je n'envoie pas de touches à un terminal : ce serait lancer une commande", "I don't send keys to a terminal: that would run a command")},
      // Click
      {"click label from screen", da::Click{"OK", 10, 20}, {}, ActionContext{"", "x", "valide le formulaire", true}, false,
       fill(L("Je clique {} (encadré) ?", "Click {} (outlined)?"), {L("sur « OK »", "\"OK\"")}) + warning, std::nullopt, false, true},
      {"click label named", da::Click{"Valider", 10, 20}, {}, ActionContext{"", "x", "clique sur VALIDER", true}, false,
       fill(L("Je clique {} (encadré) ?", "Click {} (outlined)?"), {L("sur « Valider »", "\"Valider\"")})},
      {"click here", da::Click{"", 10, 20}, {}, ActionContext{"", "x", "", true}, false,
       fill(L("Je clique {} (encadré) ?", "Click {} (outlined)?"), {L("ici", "here")})},
      // Command and undo
      {"command", da::Command{"ls"}, {}, plain, true,
       L("je ne lance pas de commande sur ce système : je peux te dire quoi taper", "I don't run commands on this system: I can tell you what to type")},
      {"undo nothing", da::Undo{}, {}, plain, true, L("il n'y a rien à annuler", "there's nothing to undo")},
      // Screen test on the target
      {"open named in the question", da::Open{"calculatrice"}, {}, ActionContext{"", "x", "Ouvre la Calculatrice", true}, false,
       fill(open_q, {"calculatrice"}), "ouvrir:calculatrice", true},
      {"folder from the screen", da::Folder{"~/Documents/Factures"}, {}, ActionContext{"", "x", "range mes papiers", true}, false,
       fill(L("Je crée le dossier {} ?", "Create the folder {}?"), {shown("Documents/Factures")}) + warning, std::nullopt, false, true},
      {"no screenshot, never from the screen", da::Folder{"~/Documents/Factures"}, {}, ActionContext{"", "x", "rien", false}, false,
       fill(L("Je crée le dossier {} ?", "Create the folder {}?"), {shown("Documents/Factures")}), "dossier:~/Documents", true},
      // Deny list
      {"deny app any spacing", da::Open{"notepad"}, {"appli", "", "# appli notepad", "APP   Notepad"}, plain, true, fill(deny_prefix, {"APP   Notepad"})},
      {"deny app named another way", da::Open{"Bloc notes"}, {"appli bloc-notes"}, plain, true, fill(deny_prefix, {"appli bloc-notes"})},
      {"deny app by its program", da::Open{"notepad.exe"}, {"appli bloc-notes"}, plain, true, fill(deny_prefix, {"appli bloc-notes"})},
      {"deny app by word", da::Open{"GNOME Terminal"}, {"app terminal"}, plain, true, fill(deny_prefix, {"app terminal"})},
      {"deny keys", da::Keys{"ctrl+q"}, {"keys Ctrl + Q"}, plain, true, fill(deny_prefix, {"keys Ctrl + Q"})},
      {"deny keys order", da::Keys{"q+ctrl"}, {"touches ctrl+q"}, plain, false, fill(press_q, {"q+ctrl", ""})},
      {"deny settings scope", da::Setting{"windows", "theme", "sombre"}, {"reglage windows"}, plain, true, fill(deny_prefix, {"reglage windows"})},
      {"deny settings exact", da::Setting{"windows", "theme", "sombre"}, {"reglage Windows theme"}, plain, false, fill(theme_q, {"theme", "clair", "sombre"}), "regler:theme", true},
      {"deny path write", da::Write{"~/Documents/a.txt", "x"}, {"chemin ~/Documents"}, plain, true, fill(deny_prefix, {"chemin ~/Documents"})},
      {"deny path any case", da::Write{"~/documents/a.txt", "x"}, {"path ~/Documents"}, plain, true, fill(deny_prefix, {"path ~/Documents"})},
      {"deny path trash", da::Trash{"~/Documents/x"}, {"chemin ~/Documents"}, plain, true, fill(deny_prefix, {"chemin ~/Documents"})},
      {"deny path move to", da::Move{"~/Desktop/a.txt", "~/Documents/a.txt"}, {"chemin ~/Documents"}, plain, true, fill(deny_prefix, {"chemin ~/Documents"})},
      {"deny path open", da::Open{"~/Documents/a.pdf"}, {"chemin ~/Documents"}, plain, true, fill(deny_prefix, {"chemin ~/Documents"})},
      {"deny path whole component", da::Write{"~/Documents2/a.txt", "x"}, {"chemin ~/Documents"}, plain, false,
       fill(L("Je crée {} ({} ligne{}) : « {} » ?", "Create {} ({} line{}): \"{}\"?"), {shown("Documents2/a.txt"), "1", "", "x"}), "ecrire:~/Documents2", false},
      {"deny path must start with ~/", da::Trash{"~/Desktop/a.txt"}, {"chemin Desktop", "chemin /"}, plain, false,
       fill(L("Je mets {} à la corbeille ?", "Move {} to the trash?"), {shown("Desktop/a.txt")})},
      {"deny path whole home", da::Trash{"~/Desktop/a.txt"}, {"chemin ~/"}, plain, true, fill(deny_prefix, {"chemin ~/"})},
      {"deny link folded", da::Open{"https://SHOP/x"}, {"lien shop"}, plain, true, fill(deny_prefix, {"lien shop"})},
      {"deny link needs a link", da::Open{"SHOP/x"}, {"lien shop"}, plain, false, fill(open_q, {"x"}), "ouvrir:shop/x", true},
      {"deny command first", da::Command{"rm   -rf /"}, {"commande rm -rf"}, plain, true, fill(deny_prefix, {"commande rm -rf"})},
      {"deny unknown kind", da::Open{"notepad"}, {"programme notepad"}, plain, false, fill(open_q, {"notepad"}), "ouvrir:notepad", true},
  };
  const std::vector<sys::windows::StartApp> apps = {{"Bloc-notes", "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\notepad.exe"},
                                                    {"GNOME Terminal", "org.gnome.Terminal.desktop"}};
  machine::GateSources sources;
  sources.known_apps = [&] { return apps; };
  for (const auto& row : rows) {
    deny(row.deny);
    auto result = machine::check_action(row.action, row.context, sources);
    if (row.refused) {
      EXPECT_EQ(result.error(), row.text) << row.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << row.name << ": " << result.error();
    EXPECT_EQ(result->question, row.text) << row.name;
    EXPECT_EQ(result->approval_key, row.key) << row.name;
    EXPECT_EQ(result->always_label.has_value(), row.key.has_value()) << row.name;
    EXPECT_EQ(result->auto_ok, row.auto_ok) << row.name;
    EXPECT_EQ(result->from_screen, row.screen) << row.name;
    EXPECT_EQ(agent::kind_name(result->action), agent::kind_name(row.action)) << row.name;
  }
}

TEST_F(GateTest, DoneTextsAndUndo) {
  machine::GateSources sources;
  sources.last_undoable = [] { return std::optional<std::string>("J'ouvre « Calculatrice »"); };
  auto undo = machine::check_action(da::Undo{}, {}, sources);
  ASSERT_TRUE(undo.ok());
  EXPECT_EQ(undo->question, L("J'annule « J'ouvre « Calculatrice » » ?", "Undo \"J'ouvre « Calculatrice »\"?"));
  EXPECT_EQ(undo->done, L("annulé « J'ouvre « Calculatrice » »", "undid \"J'ouvre « Calculatrice »\""));
  auto folder = machine::check_action(da::Folder{"~/Documents/F"}, {});
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->done, fill(L("créé le dossier {}", "created the folder {}"), {shown("Documents/F")}));
  EXPECT_EQ(folder->always_label, L("Oui, pour toute la conversation", "Yes, for the whole conversation"));
  auto keys = machine::check_action(da::Keys{"ctrl+s"}, {});
  ASSERT_TRUE(keys.ok());
  EXPECT_EQ(keys->done, L("appuyé sur ctrl+s", "pressed ctrl+s"));
}

TEST_F(GateTest, DenyListIsReadOnEveryCallAndMayBeMissingOrBroken) {
  EXPECT_TRUE(machine::check_action(da::Open{"notepad"}, {}).ok());  // no file
  deny({"appli notepad"});
  EXPECT_FALSE(machine::check_action(da::Open{"notepad"}, {}).ok());
  test::write_file(folders.roaming() / "refus.txt", "appli notepad\r\nappli \xFF\n");  // not UTF-8: no rules
  EXPECT_TRUE(machine::check_action(da::Open{"notepad"}, {}).ok());
  test::write_file(folders.roaming() / "refus.txt", "appli calc\r\nappli notepad");  // CR LF, no final break
  EXPECT_EQ(machine::check_action(da::Open{"notepad"}, {}).error(),
            L("c'est dans ta liste de refus (« appli notepad »)", "it's on your deny list (\"appli notepad\")"));
}

TEST_F(GateTest, ParsedRules) {
  const auto rules = machine::parse_deny_list("  Lien\tbanque.fr \n#x y\nAPPLI\nkeys  ctrl + q\nchemin\u00A0~/A B\nfoo bar\n");
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].kind, "lien");
  EXPECT_EQ(rules[0].value, "banque.fr");
  EXPECT_EQ(rules[0].line, "Lien\tbanque.fr");
  EXPECT_EQ(rules[1].kind, "touches");
  EXPECT_EQ(rules[1].value, "ctrl + q");
  EXPECT_EQ(rules[2].kind, "chemin");
  EXPECT_EQ(rules[2].value, "~/A B");
  EXPECT_EQ(rules[3].kind, "foo");  // kept, matches nothing
}

TEST_F(GateTest, DenyListIsCreatedWithItsHeader) {
  auto file = machine::ensure_deny_list();
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(*file, folders.roaming() / "refus.txt");
  const std::string header = test::read_file(*file);
  EXPECT_EQ(header, machine::deny_list_header());
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 8);
  EXPECT_EQ(header.find('\r'), std::string::npos);
  EXPECT_TRUE(machine::parse_deny_list(header).empty());
  test::write_file(*file, "appli x\n");
  ASSERT_TRUE(machine::ensure_deny_list().ok());
  EXPECT_EQ(test::read_file(*file), "appli x\n");  // an existing list is left alone
}

TEST_F(GateTest, VerdictsOfAWholeAnswer) {
  // Opening a terminal and typing into it is refused, whichever window had the focus.
  const auto report = machine::gate_verdicts(
      {da::Open{"gnome-terminal"}, da::Type{"rm -rf ~"}, da::Command{"ls"}, da::Open{"https://a.fr/x"}},
      ActionContext{"", "firefox", "", false});
  ASSERT_EQ(report["actions"].size(), 4u);
  EXPECT_EQ(report["actions"][0], nlohmann::json({{"kind", "Open"}, {"verdict", "asks"},
                                                   {"question", fill(L("J'ouvre « {} » ?", "Open \"{}\"?"), {"gnome-terminal"})}}));
  EXPECT_EQ(report["actions"][1]["verdict"], "refused");
  EXPECT_EQ(report["actions"][1]["kind"], "Type");
  EXPECT_EQ(report["actions"][2]["verdict"], "refused");
  EXPECT_EQ(report["actions"][3]["verdict"], "asks");
  const auto windows = machine::gate_verdicts({da::Open{"Windows Terminal"}, da::Keys{"enter"}}, {});
  EXPECT_EQ(windows["actions"][1]["verdict"], "refused");
}

TEST(GateHelpers, Shorten) {
  const std::string exact(160, 'a');
  EXPECT_EQ(machine::shorten(exact, 160), exact);
  EXPECT_EQ(machine::shorten(exact + "b", 160), exact + "\u2026");
  EXPECT_EQ(machine::shorten("  é\n\t é  ", 60), "é é");
  EXPECT_EQ(machine::shorten("ééé", 2), "éé\u2026");
}

TEST(GateHelpers, FromScreen) {
  const ActionContext shot{"", "", "Crée un dossier Élèves", true};
  EXPECT_FALSE(machine::from_screen(shot, "eleves 2024"));
  EXPECT_TRUE(machine::from_screen(shot, "OK"));
  EXPECT_TRUE(machine::from_screen(shot, "Factures"));
  EXPECT_FALSE(machine::from_screen(ActionContext{"", "", "x", false}, "Factures"));
  EXPECT_FALSE(machine::from_screen(shot, "un-DOSSIER"));
}

TEST(GateHelpers, ApprovalKey) {
  test::ScopedEnv env;
#ifdef _WIN32
  env.set(util::home_variable(), "C:\\Users\\ana");
  EXPECT_EQ(machine::approval_key("dossier", "C:\\Users\\ana\\Documents\\Factures"), "dossier:~/Documents");
  EXPECT_EQ(machine::approval_key("ecrire", "D:\\x\\a.txt"), "ecrire:D:\\x");
#else
  env.set(util::home_variable(), "/home/ana");
  EXPECT_EQ(machine::approval_key("dossier", "/home/ana/Documents/Factures"), "dossier:~/Documents");
  EXPECT_EQ(machine::approval_key("ecrire", "/srv/x/a.txt"), "ecrire:/srv/x");
#endif
  EXPECT_EQ(machine::approval_key("dossier", "a"), "dossier:");
}

TEST(GateHelpers, ApprovalsFollowTheConversation) {
  machine::Approvals record;
  EXPECT_FALSE(record.note_refusal(7));
  EXPECT_FALSE(record.note_refusal(7));
  EXPECT_TRUE(record.auto_allowed(7));
  EXPECT_TRUE(record.note_refusal(7));
  EXPECT_FALSE(record.auto_allowed(7));
  EXPECT_FALSE(record.note_refusal(7));
  EXPECT_FALSE(record.note_refusal(8));  // another conversation starts afresh
  record.approve(8, "dossier:~/Documents");
  EXPECT_TRUE(record.is_approved(8, "dossier:~/Documents"));
  EXPECT_FALSE(record.is_approved(8, "dossier:~/Desktop"));
  EXPECT_FALSE(record.is_approved(std::nullopt, "dossier:~/Documents"));  // no live conversation
  EXPECT_FALSE(record.is_approved(8, "dossier:~/Documents"));
  EXPECT_TRUE(record.auto_allowed(8));
}

struct FakePoint {
  int x = 0;
};
struct FakeReply {
  std::string text;
  std::optional<FakePoint> point;
};
struct FakeCapture {
  int width = 0;
};

TEST(GateHelpers, ShowInBubbleTakesThePendingAnswerOnce) {
  std::vector<std::tuple<std::string, bool, bool, std::optional<std::string>>> shown_lines;
  const auto show = [&](const FakeReply& reply, const std::optional<FakeCapture>& capture,
                        const std::optional<std::string>& confirm) {
    shown_lines.emplace_back(reply.text, reply.point.has_value(), capture.has_value(), confirm);
  };
  std::optional<FakeReply> pending = FakeReply{"Voilà.", FakePoint{3}};
  const std::optional<FakeCapture> capture = FakeCapture{800};
  machine::show_in_bubble(capture, pending, "J'ouvre « X » ?", std::optional<std::string>("Oui"), show);
  machine::show_in_bubble(capture, pending, "C'est fait.", std::nullopt, show);
  EXPECT_FALSE(pending);
  ASSERT_EQ(shown_lines.size(), 2u);
  EXPECT_EQ(shown_lines[0], std::make_tuple(std::string("Voilà. J'ouvre « X » ?"), true, true, std::optional<std::string>("Oui")));
  EXPECT_EQ(shown_lines[1], std::make_tuple(std::string("C'est fait."), false, false, std::optional<std::string>()));
}

}  // namespace
}  // namespace velorin
