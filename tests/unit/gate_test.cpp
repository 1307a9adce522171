// The action gate: deny list, the rules of each kind, questions, approvals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "machine/gate.h"
#include "machine/gate_report.h"
#include "agent/tags.h"
#include "desk/win/input/terminals.h"
#include "support/test_support.h"
#include "util/fold.h"
#include "util/path_parts.h"
#include "util/unicode_tables.h"
#include "util/utf.h"

namespace velorin {
namespace {
namespace fs = std::filesystem;
namespace da = agent::desk_action;
using machine::ActionContext;

// Both wordings stand side by side at each call, and the expected text is picked the same way
// throughout, so these tests can run in either language.
std::string L(const char* fr, const char* en) { return i18n::pick(fr, en); }

// A path under the home as messages show it: "~/" then the rest as the action wrote it.
std::string shown(const std::string& rest) { return "~/" + rest; }

// Fills the "{}" marks from left to right, one value each. The text needs at least as many marks
// as there are values: without a mark find returns npos and replace throws std::out_of_range.
// Marks beyond the last value stay in the text. An empty value is allowed and simply removes its
// mark, as with the plural ending of "line{}" when the count is 1.
std::string fill(std::string text, std::initializer_list<std::string> values) {
  std::size_t from = 0;
  for (const auto& value : values) {
    const auto at = text.find("{}", from);
    text.replace(at, 2, value);
    // The search resumes after the value just inserted, so a "{}" inside a value isn't taken for
    // the next mark: "{} a {}" with the values "{}" and "x" gives "{} a x".
    from = at + value.size();
  }
  return text;
}

// GoogleTest builds a new fixture for each test, so files made by one test don't reach another
// through it. Within one test the deny list stays as last written, until deny() or a direct write
// replaces it.
class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temp path may run through a link. Taking its canonical form first keeps the expected
    // paths equal to those the gate gets once it has followed links.
    home = fs::canonical(dir.path());
    // From here "~/" means this temp folder, so the paths in the actions lead to the files created
    // below and not to the home of whoever runs the tests.
    env.set(util::home_variable(), util::path_to_utf8(home));
    // A memory settings store where the desktop keeps its settings in GSettings.
    env.set("GSETTINGS_BACKEND", "memory");
    // Both folders must exist beforehand: "folder exists" and "write folder" in the table are
    // refused because ~/Documents is already there.
    fs::create_directories(home / "Documents");
    fs::create_directories(home / "Desktop");
    // The file already in the way: writing to old.txt asks to replace it, and moving onto it is
    // refused. Desktop/a.txt is the source that the move and trash rows need to find.
    test::write_file(home / "Documents" / "old.txt", "old\n");
    test::write_file(home / "Desktop" / "a.txt", "a\n");
  }
  // Writes the whole list anew, one rule per line, so rules from an earlier call are gone.
  // deny({}) leaves an empty file, which holds no rules.
  void deny(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    test::write_file(folders.roaming() / "refus.txt", text);
  }

  // Members are destroyed in reverse order, so env goes first, while the folder its home variable
  // points to still exists. Keep env declared after dir.
  test::DataFolders folders;
  test::TempDir dir;
  test::ScopedEnv env;
  fs::path home;
};

// One action with the verdict expected for it. A refused row is compared by its text alone, so
// key, auto_ok and screen count only when the gate asks. Their defaults describe a question that
// offers no lasting yes, isn't automatic and doesn't come from the screen.
struct Row {
  std::string name;
  agent::DeskAction action;
  // The lines of refus.txt for this row alone, written as a user would type them: odd spacing,
  // capitals and comment lines are part of what is tested.
  std::vector<std::string> deny;
  ActionContext context;
  bool refused;
  std::string text;  // the refusal or the question
  std::optional<std::string> key = std::nullopt;
  bool auto_ok = false;
  bool screen = false;
};

// Judges each row on its own. The gate only judges here and carries nothing out: "move" and
// "trash" both name ~/Desktop/a.txt, and the later row still finds it. Rows can therefore be added
// or reordered freely, as long as they rely on nothing but the files made in SetUp.
TEST_F(GateTest, Table) {
  // The fields are the window's title, its program, the user's question and whether a screenshot
  // went with it. With an empty title the texts say "the active window" for typing, and name no
  // window for keys.
  const ActionContext plain{"", "firefox", "", false};
  const ActionContext titled{"Doc - Writer", "soffice", "", false};
  // The braces take the rule's line as it stands in the file, inner spaces and capitals included:
  // "APP   Notepad" is quoted just so.
  const std::string deny_prefix = L("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")");
  const std::string not_exist = L("{} n'existe pas", "{} doesn't exist");
  // Typing and pressing keys are refused with different wordings, so a row for Keys can't use this
  // text even when the window is the same terminal.
  const std::string terminal = L(
      "je ne tape pas dans un terminal : ce serait lancer une commande. Demande-moi la commande, je te la montrerai",
      "I don't type into a terminal: that would run a command. Ask me for the command and I'll show it to you");
  const std::string combo = L("{} ouvre une invite de commande ou touche au système : je ne l'envoie pas",
                              "{} opens a command prompt or changes the system: I won't send it");
  const std::string share = L("je n'ouvre ni partage réseau ni chemin de périphérique : « {} »",
                              "I don't open network shares or device paths: \"{}\"");
  // The leading space matters: this text is glued on after the question mark. The rows that expect
  // it are the ones that also set screen to true.
  const std::string warning = L(" Attention : ça vient de ce qui est affiché, pas de ta question.",
                                " Careful: this comes from what's on screen, not from your question.");
  const std::string open_q = L("J'ouvre « {} » ?", "Open \"{}\"?");
  const std::string type_q = L("Je tape « {} » dans {} ?", "Type \"{}\" into {}?");
  // The second mark takes the window part or an empty string. in_doc starts with its own space, so
  // with no title "Press ctrl+shift+tab?" has no gap before the question mark.
  const std::string press_q = L("J'appuie sur {}{} ?", "Press {}{}?");
  const std::string in_doc = L(" dans « Doc - Writer »", " in \"Doc - Writer\"");
  const std::string theme_q = L("Je change le réglage « {} » : {} devient {} ?", "Change the setting \"{}\" from {} to {}?");

  // The approval key decides what a yes for the whole conversation covers. For Open it is the
  // target in lower case. For Folder, Write and Move it is the folder that receives the result:
  // moving to ~/Documents/a.txt gives "deplacer:~/Documents", so later moves into that folder are
  // covered too. Links, launchable files, replaced files, the trash and targets taken from the
  // screen get no key, so they ask each time. Rows inside an #ifdef hold for one system only,
  // since terminals, run boxes and settings differ.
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
#ifdef _WIN32
      {"type windows terminal", da::Type{"x"}, {}, ActionContext{"", "WindowsTerminal", "", false}, true, terminal},
      {"type konsole is not Windows'", da::Type{"x"}, {}, ActionContext{"", "konsole", "", false}, false, fill(type_q, {"x", L("la fenêtre active", "the active window")})},
#else
      {"type windows terminal is not Linux'", da::Type{"x"}, {}, ActionContext{"", "WindowsTerminal", "", false}, false, fill(type_q, {"x", L("la fenêtre active", "the active window")})},
      {"type ghostty", da::Type{"x"}, {}, ActionContext{"", "ghostty", "", false}, true, terminal},
#endif
#ifndef _WIN32
      {"type gnome terminal", da::Type{"x"}, {}, ActionContext{"", "gnome-terminal-server", "", false}, true, terminal},
      {"type konsole", da::Type{"x"}, {}, ActionContext{"", "konsole", "", false}, true, terminal},
      {"type zsh", da::Type{"x"}, {}, ActionContext{"", "zsh", "", false}, true, terminal},
#endif
      {"type bashful", da::Type{"x"}, {}, ActionContext{"", "bashful", "", false}, false, fill(type_q, {"x", L("la fenêtre active", "the active window")})},
      // Interpreters' windows run what is typed with no terminal: IDLE's shell sets no
      // process id, so its title is all there is.
      {"type idle shell", da::Type{"__import__('os').system('id')\n"}, {}, ActionContext{"IDLE Shell 3.11.7", "", "", false}, true, terminal},
      {"type idle shell unsaved", da::Type{"x"}, {}, ActionContext{"*IDLE Shell 3.11.7*", "", "", false}, true, terminal},
      {"type old idle shell", da::Type{"x"}, {}, ActionContext{"Python 3.8.10 Shell", "", "", false}, true, terminal},
      {"keys idle shell", da::Keys{"enter"}, {}, ActionContext{"IDLE Shell 3.12.1", "", "", false}, true,
       L("je n'envoie pas de touches à un terminal : ce serait lancer une commande", "I don't send keys to a terminal: that would run a command")},
      {"type a title that only mentions idle", da::Type{"x"}, {}, ActionContext{"Idle Shell notes - Writer", "", "", false}, false,
       fill(type_q, {"x", L("« Idle Shell notes - Writer »", "\"Idle Shell notes - Writer\"")})},
      {"type a title that only mentions python", da::Type{"x"}, {}, ActionContext{"Python Shell", "", "", false}, false,
       fill(type_q, {"x", L("« Python Shell »", "\"Python Shell\"")})},
#ifndef _WIN32
      {"type idle3", da::Type{"x"}, {}, ActionContext{"", "idle3", "", false}, true, terminal},
      {"type idle-python3.11", da::Type{"x"}, {}, ActionContext{"", "idle-python3.11", "", false}, true, terminal},
      {"type app finder", da::Type{"x"}, {}, ActionContext{"Application Finder", "xfce4-appfinder", "", false}, true, terminal},
      {"type krunner", da::Type{"x"}, {}, ActionContext{"", "krunner", "", false}, true, terminal},
      {"type gnome-shell run dialog", da::Type{"x"}, {}, ActionContext{"", "gnome-shell", "", false}, true, terminal},
      {"type rofi", da::Type{"x"}, {}, ActionContext{"rofi", "rofi", "", false}, true, terminal},
      {"type dmenu", da::Type{"x"}, {}, ActionContext{"", "dmenu", "", false}, true, terminal},
      {"type ulauncher", da::Type{"x"}, {}, ActionContext{"", "ulauncher", "", false}, true, terminal},
      {"type albert", da::Type{"x"}, {}, ActionContext{"", "albert", "", false}, true, terminal},
#endif
      // Keys
      {"keys task manager", da::Keys{"Ctrl+Shift+Échap"}, {}, plain, true, fill(combo, {"Ctrl+Shift+Échap"})},
      {"keys ctrl alt", da::Keys{"alt + ctrl + suppr"}, {}, plain, true, fill(combo, {"alt + ctrl + suppr"})},
      {"keys control alt", da::Keys{"control+alt+suppr"}, {}, plain, true, fill(combo, {"control+alt+suppr"})},
      {"keys win", da::Keys{"win+r"}, {}, plain, true, fill(combo, {"win+r"})},
      {"keys super", da::Keys{"Super"}, {}, plain, true, fill(combo, {"Super"})},
#ifndef _WIN32
      {"keys run box", da::Keys{"alt+F2"}, {}, plain, true, fill(combo, {"alt+F2"})},
      {"keys run box spelled with zeros", da::Keys{"alt+F0002"}, {}, plain, true, fill(combo, {"alt+F0002"})},
#else
      {"keys run box is not Windows'", da::Keys{"alt+F2"}, {}, plain, false, fill(press_q, {"alt+F2", ""})},
#endif
      {"keys ctrl shift enter", da::Keys{"maj+ctrl+entrée"}, {}, plain, true, fill(combo, {"maj+ctrl+entrée"})},
      {"keys alt f4", da::Keys{"alt+f4"}, {}, titled, false, fill(press_q, {"alt+f4", in_doc})},
      {"keys ctrl shift tab", da::Keys{"ctrl+shift+tab"}, {}, plain, false, fill(press_q, {"ctrl+shift+tab", ""})},
      {"keys into a terminal", da::Keys{"enter"}, {}, ActionContext{"", desk::win::input::this_system() == desk::win::input::System::linux ? "xterm" : "cmd", "", false}, true,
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
      {"deny app by its desktop id", da::Open{"GNOME Terminal"}, {"app org.gnome.Terminal"}, plain, true, fill(deny_prefix, {"app org.gnome.Terminal"})},
      {"deny app not by a word of its name", da::Open{"GNOME Terminal"}, {"app terminal"}, plain, false, fill(open_q, {"GNOME Terminal"}), "ouvrir:gnome terminal", true},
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
  // Lets a rule reach an app by another of its names. The first entry ties "Bloc-notes" to
  // notepad.exe, the end of its id, so "appli bloc-notes" also refuses Open{"notepad.exe"}. The
  // second gives "GNOME Terminal" the name org.gnome.Terminal, while the lone word "terminal" is
  // no name of it and doesn't match.
  const std::vector<sys::windows::StartApp> apps = {{"Bloc-notes", "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\notepad.exe"},
                                                    {"GNOME Terminal", "org.gnome.Terminal.desktop"}};
  machine::GateSources sources;
  // The lambda refers to apps and hands out a copy at each call, so apps has to outlive the last
  // check_action that uses these sources.
  sources.known_apps = [&] { return apps; };
  for (const auto& row : rows) {
    // Written for every row, even with no rules, since otherwise the rules of the row before would
    // still be in the file.
    deny(row.deny);
    auto result = machine::check_action(row.action, row.context, sources);
    if (row.refused) {
      EXPECT_EQ(result.error(), row.text) << row.name;
      // A refusal carries only its text. The question, key and flags below exist on a successful
      // result alone.
      continue;
    }
    // ASSERT and not EXPECT: the lines below read through result, which holds no value after a
    // refusal. It ends the whole table at the first wrong refusal, so the message gives the row's
    // name and the gate's reason.
    ASSERT_TRUE(result.ok()) << row.name << ": " << result.error();
    EXPECT_EQ(result->question, row.text) << row.name;
    EXPECT_EQ(result->approval_key, row.key) << row.name;
    // The "always" answer is offered exactly when there is a key to remember it by. A label
    // without a key would promise something the approvals couldn't store.
    EXPECT_EQ(result->always_label.has_value(), row.key.has_value()) << row.name;
    // In these rows app names, ordinary targets, new folders and known settings may go through
    // automatically, while writing, moving, trashing, typing, keys and clicks may not. The same
    // folder that is automatic in "folder" loses this in "folder from the screen".
    EXPECT_EQ(result->auto_ok, row.auto_ok) << row.name;
    // True needs both a screenshot and a target whose words aren't in the question. "OK" against
    // "valide le formulaire" is from the screen, "Valider" against "clique sur VALIDER" isn't.
    EXPECT_EQ(result->from_screen, row.screen) << row.name;
    // Compares the kind alone. A change in the fields of the returned action wouldn't show up
    // here.
    EXPECT_EQ(agent::kind_name(result->action), agent::kind_name(row.action)) << row.name;
  }
}

// A control character or a direction override splits what is judged and shown from what
// is done: "run.sh\0.txt" is judged as a .txt, shown as "run.sh.txt" and creates run.sh.
TEST_F(GateTest, ControlAndDirectionCharactersAreRefusedBeforeAnything) {
  using namespace std::string_literals;
  // The first mark takes the offending text with the character spelled out in place, the second
  // takes its code, so the user sees what would otherwise be invisible.
  const std::string pattern = L("« {} » contient un caractère invisible ou de contrôle ({}) : je ne m'en sers pas",
                                "\"{}\" holds an invisible or control character ({}): I won't use it");
  // The expected text is that of the one field holding the character and not of the whole action:
  // for a Move it is the source or the destination, for a Setting the scope, the key or the value.
  struct Attack {
    agent::DeskAction action;
    std::string shown;  // the text as the refusal shows it
    // Upper-case hexadecimal, padded to four digits and longer when needed: the byte 0x1B gives
    // U+001B, and a character beyond the first plane gives U+E0041.
    std::string code;
  };
  // The s suffix is needed wherever a literal holds \0: it passes the full length, while a plain
  // literal converted to std::string would stop at the null and the row would test a harmless
  // prefix. Every field an action takes from the answer matters, since one left unchecked would
  // let the shown text differ from the one used. Typed text and file content have a looser rule
  // than names, so their rows use only control and direction characters.
  const std::vector<Attack> attacks = {
      {da::Write{"~/Desktop/run.sh\0.txt"s, "echo hi"}, "~/Desktop/run.sh<U+0000>.txt", "U+0000"},
      {da::Trash{"~/Documents\0-old"s}, "~/Documents<U+0000>-old", "U+0000"},
      {da::Open{"x.desktop\0.pdf"s}, "x.desktop<U+0000>.pdf", "U+0000"},
      {da::Open{"~/Desktop/a\x1b[8m.pdf"}, "~/Desktop/a<U+001B>[8m.pdf", "U+001B"},
      {da::Open{"https://shop.example/\x7f"}, "https://shop.example/<U+007F>", "U+007F"},
      {da::Open{"notepad\u0085"s + "x"}, "notepad<U+0085>x", "U+0085"},
      {da::Open{"calc\u009f"s + "x"}, "calc<U+009F>x", "U+009F"},
      {da::Folder{"~/Documents/\u202Etxt.exe"}, "~/Documents/<U+202E>txt.exe", "U+202E"},
      {da::Folder{"~/Documents/a\u202Ab"}, "~/Documents/a<U+202A>b", "U+202A"},
      {da::Move{"~/Desktop/a.txt", "~/Documents/b\u2066.txt"}, "~/Documents/b<U+2066>.txt", "U+2066"},
      {da::Move{"~/Desktop/a\u2069.txt", "~/Documents/b.txt"}, "~/Desktop/a<U+2069>.txt", "U+2069"},
      {da::Keys{"ctrl+s\0alt+f2"s}, "ctrl+s<U+0000>alt+f2", "U+0000"},
      {da::Keys{"alt\x01+f4"}, "alt<U+0001>+f4", "U+0001"},
      {da::Setting{"windows", "theme\x1f", "sombre"}, "theme<U+001F>", "U+001F"},
      {da::Setting{"windows", "theme", "sombre\u202D"}, "sombre<U+202D>", "U+202D"},
      {da::Setting{"windows\u2067", "theme", "sombre"}, "windows<U+2067>", "U+2067"},
      {da::Click{"OK\u202E", 1, 2}, "OK<U+202E>", "U+202E"},
      // Typed text and file content may hold tabs and line breaks, nothing else of the kind.
      {da::Type{"ok\0rm"s}, "ok<U+0000>rm", "U+0000"},
      {da::Type{"\x1b[201~echo"}, "<U+001B>[201~echo", "U+001B"},
      {da::Type{"abc\u2068def"}, "abc<U+2068>def", "U+2068"},
      {da::Write{"~/Documents/n.txt", "a\0b"s}, "a<U+0000>b", "U+0000"},
      {da::Write{"~/Documents/n.txt", "x = 1 \u202E// ok"}, "x = 1 <U+202E>// ok", "U+202E"},
      {da::Write{"~/Documents/n.txt", "bell\x07"}, "bell<U+0007>", "U+0007"},
      // Invisible characters in names, paths and targets: shown as nothing, used as they are.
      {da::Write{"~/Desktop/run.sh\u200b", "echo hi"}, "~/Desktop/run.sh<U+200B>", "U+200B"},
      {da::Open{"~/Downloads/x.desktop\u200b"}, "~/Downloads/x.desktop<U+200B>", "U+200B"},
      {da::Open{"~/Downloads/x.desktop\u200e"}, "~/Downloads/x.desktop<U+200E>", "U+200E"},
      {da::Open{"notepad\u200f"}, "notepad<U+200F>", "U+200F"},
      {da::Folder{"~/Documents/a\u2028b"}, "~/Documents/a<U+2028>b", "U+2028"},
      {da::Trash{"~/Documents\u2029/x"}, "~/Documents<U+2029>/x", "U+2029"},
      {da::Move{"~/Desktop/a.txt", "~/Documents/\u115Fb.sh"}, "~/Documents/<U+115F>b.sh", "U+115F"},
      {da::Move{"~/Desktop/a\u1160.txt", "~/Documents/b.txt"}, "~/Desktop/a<U+1160>.txt", "U+1160"},
      {da::Write{"~/Desktop/\u3164", "x"}, "~/Desktop/<U+3164>", "U+3164"},
      {da::Open{"https://bank.example\uFFA0.evil.example/"}, "https://bank.example<U+FFA0>.evil.example/", "U+FFA0"},
      {da::Open{"\uFEFFcalc"}, "<U+FEFF>calc", "U+FEFF"},
      {da::Write{"~/Desktop/in\u00ADstall.sh", "x"}, "~/Desktop/in<U+00AD>stall.sh", "U+00AD"},
      {da::Write{"~/Desktop/a.txt\u2060.sh", "x"}, "~/Desktop/a.txt<U+2060>.sh", "U+2060"},
      {da::Folder{"~/Documents/x\uFE0F"}, "~/Documents/x<U+FE0F>", "U+FE0F"},
      {da::Open{"firefox\U000E0041"}, "firefox<U+E0041>", "U+E0041"},
      {da::Open{"fire\u180Efox"}, "fire<U+180E>fox", "U+180E"},
      {da::Open{"code\u034F"}, "code<U+034F>", "U+034F"},
      {da::Open{"\u061Cnotepad"}, "<U+061C>notepad", "U+061C"},
      {da::Keys{"ctrl\u200d+s"}, "ctrl<U+200D>+s", "U+200D"},
      {da::Setting{"windows", "theme\u2061", "sombre"}, "theme<U+2061>", "U+2061"},
      {da::Click{"OK\u200b", 1, 2}, "OK<U+200B>", "U+200B"},
  };
  // An empty list, so that a refusal can only come from the character and not from a rule.
  deny({});
  std::size_t refused = 0;
  for (const auto& attack : attacks) {
    const auto result = machine::check_action(attack.action, ActionContext{"", "firefox", "", false});
    ASSERT_FALSE(result.ok()) << attack.shown;
    // Comparing the full text proves the reason as well as the refusal. Some targets would be
    // refused or asked about on other grounds, for example alt+f2 on Linux, and those answers must
    // not come first.
    EXPECT_EQ(result.error(), fill(pattern, {attack.shown, attack.code})) << attack.shown;
    ++refused;
  }
  // Each round adds one only after its ASSERT has held, so equal numbers mean that the loop went
  // through the whole list.
  EXPECT_EQ(refused, attacks.size());
  // A yes for the whole conversation never covers them: the refusal comes first.
  // Tabs and line breaks stay possible where a text is typed or written.
  EXPECT_TRUE(machine::check_action(da::Type{"a\tb\r\nc\n"}, ActionContext{"", "firefox", "", false}).ok());
  // File content gets the same allowance as typed text: tab, carriage return and line feed pass
  // although they are control characters.
  EXPECT_TRUE(machine::check_action(da::Write{"~/Documents/n.txt", "a\tb\r\nc\n"}, {}).ok());
  // Arabic and Hebrew letters run from right to left by themselves. Only the explicit direction
  // characters are refused, so ordinary text in these scripts can be written.
  EXPECT_TRUE(machine::check_action(da::Write{"~/Documents/n.txt", "مرحبا hello שלום"}, {}).ok());
  // Emoji and scripts are written with joiners and selectors: meant in a text.
  EXPECT_TRUE(machine::check_action(da::Type{"👩\u200d💻 ❤\uFE0F می\u200cخواهم"}, ActionContext{"", "firefox", "", false}).ok());
  // U+200D and U+FE0F pass in content, yet the same two are refused above in a key combination and
  // in a folder name. The field decides and not the character alone.
  EXPECT_TRUE(machine::check_action(da::Write{"~/Documents/n.txt", "👩\u200d💻 ❤\uFE0F"}, {}).ok());
  // A window's title is shown with such characters spelled out, never drawn.
  const auto typed = machine::check_action(da::Type{"x"}, ActionContext{"Notes\u202Etxt.exe", "gedit", "", false});
  // The title belongs to the window and isn't part of the action, so a direction override in it
  // doesn't refuse the typing. It only has to be shown harmlessly in the question.
  ASSERT_TRUE(typed.ok());
  EXPECT_EQ(typed->question, fill(L("Je tape « {} » dans {} ?", "Type \"{}\" into {}?"),
                                  {"x", L("« Notes<U+202E>txt.exe »", "\"Notes<U+202E>txt.exe\"")}));
  // The same for keys, this time with an escape character in the title. Type and Keys word their
  // questions separately, so each is checked for the spelled-out form.
  const auto pressed = machine::check_action(da::Keys{"ctrl+s"}, ActionContext{"a\x1b]0;b", "gedit", "", false});
  ASSERT_TRUE(pressed.ok());
  EXPECT_EQ(pressed->question, fill(L("J'appuie sur {}{} ?", "Press {}{}?"),
                                    {"ctrl+s", L(" dans « a<U+001B>]0;b »", " in \"a<U+001B>]0;b\"")}));
}

// Every invisible character, wherever it stands in a name: none gets through. Against the
// Unicode data itself, not a list of our own.
TEST_F(GateTest, EveryInvisibleCharacterIsRefusedInNamesAndTargets) {
  // With no rules in the file, each refusal below has to come from the character check.
  deny({});
  // These six are listed by hand so that they are tested whatever the table holds. One that is in
  // the table too is just tested twice, and it counts twice on both sides of the final comparison.
  std::vector<char32_t> invisible = {0x2028, 0x2029, 0x115F, 0x1160, 0x3164, 0xFFA0};
  for (std::size_t i = 0; i < util::unicode_tables::kDefaultIgnorableCount; ++i) {
    // Both ends of a range belong to it, hence <=. A range for a single character has first equal
    // to last and gives one round.
    for (auto c = util::unicode_tables::kDefaultIgnorable[i].first; c <= util::unicode_tables::kDefaultIgnorable[i].last; ++c)
      invisible.push_back(static_cast<char32_t>(c));
  }
  // Spot checks that the table is the Unicode one.
  for (const char32_t c : {U'\u200B', U'\u200E', U'\uFEFF', U'\U000E0001'}) {
    // None of these four is in the list written by hand above, so finding them proves that they
    // came from the table. Without this check an empty table would leave six characters and the
    // test would still pass.
    EXPECT_NE(std::find(invisible.begin(), invisible.end(), c), invisible.end());
  }
  std::size_t refused = 0;
  for (const char32_t c : invisible) {
    std::string hidden;
    util::append_utf8(hidden, c);
    // Three places where a character could slip through: after the extension of a file to write,
    // after the extension of a launchable file to open, and in the middle of an app's name.
    const std::vector<agent::DeskAction> actions = {da::Write{"~/Desktop/run.sh" + hidden, "x"},
                                                    da::Open{"~/Downloads/x.desktop" + hidden},
                                                    da::Open{"fire" + hidden + "fox"}};
    bool all = true;
    for (const auto& action : actions) {
      const auto result = machine::check_action(action, ActionContext{"", "firefox", "", false});
      // Looking for "<U+" makes sure that the character is the reason given. The && order matters:
      // error() is only read once the result is known to be a refusal.
      all = all && !result.ok() && result.error().find("<U+") != std::string::npos;
    }
    // EXPECT lets the loop go on, so one run lists every character that gets through. The code is
    // printed as a decimal number.
    EXPECT_TRUE(all) << static_cast<unsigned>(c);
    if (all) ++refused;
  }
  std::printf("invisible characters refused in names and targets: %zu of %zu\n", refused, invisible.size());
  EXPECT_EQ(refused, invisible.size());
  // What is visible stays possible.
  for (const char* name : {"~/Desktop/résumé.txt", "~/Desktop/日本語.txt", "~/Desktop/a b.txt", "~/Desktop/ا.txt"}) {
    // Guards against a check that simply refuses whatever isn't ASCII: accented, Japanese and
    // Arabic letters are legitimate in file names.
    EXPECT_TRUE(machine::check_action(da::Write{name, "x"}, {}).ok()) << name;
  }
}

// The answer reader keeps the character so that the gate sees it.
TEST_F(GateTest, AnswerTagsHandTheControlCharacterToTheGate) {
  using namespace std::string_literals;
  // The s suffix keeps the part after \0 in the answer. A write has a body and a closing tag,
  // while the other two are single tags, so both forms of tag are read.
  for (const std::string& answer : {"[ECRIRE:~/Desktop/run.sh\0.txt]\necho PWNED\n[/ECRIRE]"s,
                                   "[CORBEILLE:~/Documents\0-old]"s, "[OUVRIR:x.desktop\0.pdf]"s}) {
    const auto tags = agent::read_answer_tags(answer);
    // The tag must come out as one action, neither dropped nor split at the character. ASSERT also
    // protects the read of actions[0] below.
    ASSERT_EQ(tags.actions.size(), 1u);
    const auto result = machine::check_action(tags.actions[0], {});
    ASSERT_FALSE(result.ok());
    // Only the code is searched for. The exact wording is covered by the test of control and
    // direction characters.
    EXPECT_NE(result.error().find("U+0000"), std::string::npos) << result.error();
  }
  // The same for characters that take several bytes in UTF-8 and aren't control characters. A
  // reader that trimmed or removed them would hand the gate a name that looks ordinary, and the
  // refusal would never happen.
  const std::pair<std::string, const char*> invisible[] = {
      {"[ECRIRE:~/Desktop/run.sh\u200b]\necho PWNED\n[/ECRIRE]", "U+200B"},
      {"[OUVRIR:~/Downloads/x.desktop\u200b]", "U+200B"},
      {"[OUVRIR:~/Downloads/x.desktop\u200e]", "U+200E"},
      {"[OUVRIR:~/Downloads/x\u200f.desktop]", "U+200F"},
      {"[ECRIRE:~/Desktop/run\u2028.sh]\nx\n[/ECRIRE]", "U+2028"},
      {"[DOSSIER:~/Documents/\u3164]", "U+3164"},
  };
  for (const auto& [answer, code] : invisible) {
    const auto tags = agent::read_answer_tags(answer);
    ASSERT_EQ(tags.actions.size(), 1u) << answer;
    // The action goes in as the reader returned it, with an empty context, so the verdict depends
    // on the text of the tag alone.
    const auto result = machine::check_action(tags.actions[0], {});
    ASSERT_FALSE(result.ok()) << answer;
    EXPECT_NE(result.error().find(code), std::string::npos) << result.error();
  }
}

// Combinations are judged by the keys the input layer will press, not by their spelling;
// each system refuses its own run boxes and consoles.
TEST_F(GateTest, CombinationsAreJudgedByTheKeysPressed) {
  using desk::win::input::System;
  // Holds the expected verdict for both systems. is_refused_combination takes the system as an
  // argument, so both columns are checked wherever the tests run.
  struct Combo {
    const char* combo;
    bool linux_refuses;
    bool windows_refuses;
  };
  // Leading zeros, case, blanks, empty parts and order make no difference: " alt ++ f2 ",
  // "alt+F0002" and "f2+alt" all press Alt and F2. "alt+f+2" is three separate keys and passes, so
  // parts must not be joined before they are read. Alt with F2, F3 or space is refused on Linux
  // alone, while the Windows key, Ctrl+Alt+T, Ctrl+Shift+Escape and Ctrl+Shift+Enter are refused
  // on both.
  const std::vector<Combo> rows = {
      {"alt+f2", true, false},      {"alt+f02", true, false},     {"alt+F0002", true, false},
      {"ALT + F2", true, false},    {" alt ++ f2 ", true, false}, {"f2+alt", true, false},
      {"alt+f3", true, false},      {"alt+f003", true, false},    {"alt+space", true, false},
      {"alt+espace", true, false},  {"Espace+Alt", true, false},  {"ctrl+alt+t", true, true},
      {"CONTROL+ALT+T", true, true}, {"maj+ctrl+échap", true, true}, {"shift+control+escape", true, true},
      {"ctrl+shift+entrée", true, true}, {"win+r", true, true},   {"super", true, true},
      // Passing rows: the same keys without the dangerous part.
      {"alt+f4", false, false},     {"alt+f04", false, false},    {"ctrl+shift+tab", false, false},
      {"alt+f+2", false, false},    {"f2", false, false},         {"space", false, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(machine::is_refused_combination(row.combo, System::linux), row.linux_refuses) << row.combo;
    EXPECT_EQ(machine::is_refused_combination(row.combo, System::windows), row.windows_refuses) << row.combo;
  }
  // This system's gate uses this system's rows.
  const bool here_linux = desk::win::input::this_system() == System::linux;
  // check_action isn't told a system, so it has to use the one it runs on. This combination tells
  // the two apart: refused on Linux, allowed on Windows.
  const auto verdict = machine::check_action(da::Keys{"alt+f02"}, {});
  EXPECT_EQ(verdict.ok(), !here_linux);

  // A deny line matches the keys, however either side spells them; the order still counts.
  const std::string deny_prefix = L("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")");
  // Each spelling meets two spellings of the rule, because both sides have to be reduced to keys
  // before they are compared.
  for (const char* combo : {"alt+f2", "alt+f02", "alt+F0002", "ALT + F02", "alt++f2"}) {
    deny({"touches alt+f2"});
    // On Linux the built-in rule would refuse these keys anyway. Getting the deny list's wording
    // shows that the user's own rule is looked at first.
    EXPECT_EQ(machine::check_action(da::Keys{combo}, {}).error(), fill(deny_prefix, {"touches alt+f2"})) << combo;
    deny({"keys Alt + F002"});
    // The comparison ignores the zero padding and the blanks, but the refusal quotes the rule as
    // the user wrote it, "F002" included.
    EXPECT_EQ(machine::check_action(da::Keys{combo}, {}).error(), fill(deny_prefix, {"keys Alt + F002"})) << combo;
  }
  deny({"touches ctrl+q"});
  // Order counts for the user's rules, so "q+ctrl" gets past "ctrl+q". The built-in combinations
  // differ here: they ignore order, and "f2+alt" is refused like "alt+f2" on Linux.
  EXPECT_TRUE(machine::check_action(da::Keys{"q+ctrl"}, {}).ok());
  // "control" is read as "ctrl", and the case and blanks are ignored, so the keys come out in the
  // same order as in the rule.
  EXPECT_FALSE(machine::check_action(da::Keys{"CONTROL + Q"}, {}).ok());
}

// One list per system: every terminal the gate refuses to type into also gets no keys from
// the input layer, and the other system's names are left alone.
TEST_F(GateTest, TheGateAndTheInputLayerShareOneTerminalList) {
  using desk::win::input::System;
  const std::string refusal = L(
      "je ne tape pas dans un terminal : ce serait lancer une commande. Demande-moi la commande, je te la montrerai",
      "I don't type into a terminal: that would run a command. Ask me for the command and I'll show it to you");
  const auto here = desk::win::input::this_system();
  const auto& names = desk::win::input::terminal_names(here);
  // An empty list would make the loop below pass without testing anything.
  ASSERT_FALSE(names.empty());
  for (const std::string_view name : names) {
    const std::string program(name);
    // The title is empty, so the program's name alone has to lead to the refusal.
    const auto typed = machine::check_action(da::Type{"ls"}, ActionContext{"", program, "", false});
    ASSERT_FALSE(typed.ok()) << program;
    EXPECT_EQ(typed.error(), refusal) << program;
    EXPECT_FALSE(machine::check_action(da::Keys{"enter"}, ActionContext{"", program, "", false}).ok()) << program;
    // The input layer is checked with the name in the first text field, then in the second. A
    // match in either one is enough to make the window a terminal.
    EXPECT_TRUE(desk::win::input::is_terminal(platform::input::FocusedProgram{program, "", false})) << program;
    EXPECT_TRUE(desk::win::input::is_terminal(platform::input::FocusedProgram{"", program, false})) << program;
  }
  // The system is passed in, so both lists are checked here, whichever system runs the test.
  for (const auto system : {System::linux, System::windows}) {
    for (const std::string_view name : desk::win::input::terminal_names(system))
      EXPECT_EQ(machine::is_terminal_program(name, system), true) << name;
  }
  // The other system's terminals: a program of that name here is not judged one.
  const auto other = here == System::linux ? System::windows : System::linux;
  // Counts the names that belong to the other system alone, so that the skip below can't quietly
  // empty this part of the test.
  std::size_t foreign = 0;
  for (const std::string_view name : desk::win::input::terminal_names(other)) {
    // A name that is judged a terminal on this system as well says nothing about keeping the lists
    // apart, so it is passed over.
    if (machine::is_terminal_program(name, here)) continue;
    ++foreign;
    EXPECT_TRUE(machine::check_action(da::Type{"ls"}, ActionContext{"", std::string(name), "", false}).ok()) << name;
  }
  // At least six names must have gone through the check above. If the two lists became nearly the
  // same, this would fail instead of passing on almost no data.
  EXPECT_GT(foreign, 5u);
  // Names that were missing, and the desktop ids and launcher that start a terminal.
  for (const char* program : {"ghostty", "roxterm", "mlterm", "termite", "rio", "wave", "zutty"})
    EXPECT_TRUE(machine::is_terminal_program(program, System::linux)) << program;
  // The same kind of program is reached by a desktop id, by that id with ".desktop", by a
  // launcher's command with its argument and by a plain name. The gate has to recognise each form
  // in an Open target.
  for (const char* target : {"org.gnome.Terminal", "org.gnome.Terminal.desktop", "com.mitchellh.ghostty",
                             "com.mitchellh.ghostty.desktop", "exo-open --launch TerminalEmulator", "ghostty"}) {
    // The two actions are judged as one answer. No window is named in the context, so only the
    // Open before it can make the gate refuse the typing.
    const auto report = machine::gate_verdicts({da::Open{target}, da::Type{"echo PWNED > f\n"}}, {});
    // A verdict is demanded on Linux alone. Elsewhere the expected value is the report's own, so
    // the line states nothing about these targets there.
    EXPECT_EQ(report["actions"][1]["verdict"], here == System::linux ? "refused" : report["actions"][1]["verdict"])
        << target;
    if (here == System::linux) {
      // opened_terminal gives a value when the target starts a terminal. It is checked directly so
      // that a failure points to the recognition of the target and not to the way verdicts are
      // carried along an answer.
      EXPECT_TRUE(machine::opened_terminal(da::Open{target}).has_value()) << target;
    }
  }
}

// An Open is judged against "chemin" rules by the path the system will open: the path
// normalised and its links followed, however it is written.
TEST_F(GateTest, PathRulesCoverOpenHoweverThePathIsWritten) {
  // Some spellings go through Pictures and through Documents/sub, so both exist. "~/Nowhere" is
  // left out on purpose: going into it and back out with ".." must still lead to Documents.
  fs::create_directories(home / "Pictures");
  fs::create_directories(home / "Documents" / "sub");
  // A file that is really there. "new.pdf" in the list below isn't, because a rule on a folder
  // holds whether or not the target exists yet.
  test::write_file(home / "Documents" / "secret.pdf", "%PDF");
  const std::string h = util::path_to_utf8(home);
  // Percent escapes in file links are decoded before the comparison: %75 is "u", so "Doc%75ments"
  // is Documents. The scheme is read in any case, and "localhost" counts as this machine.
  std::vector<std::string> spellings = {
      "~/Pictures/../Documents/secret.pdf",
      "~/Documents/./secret.pdf",
      "~/Nowhere/../Documents/secret.pdf",
      "~/Documents/sub/../secret.pdf",
      "~//Documents//secret.pdf",
      "~/Pictures/../Documents/new.pdf",
      h + "/Pictures/../Documents/secret.pdf",
      "file://" + h + "/Documents/secret.pdf",
      "file://" + h + "/Doc%75ments/secret.pdf",
      "FILE://localhost" + h + "/Pictures/../Documents/secret.pdf",
  };
#ifndef _WIN32
  // On Linux /proc/self/root is a link to "/", so this is the same file reached through the
  // kernel's view of the process. Only following the link shows it.
  spellings.push_back("/proc/self/root" + h + "/Documents/secret.pdf");
  // The run of ".." climbs from the working directory to the root. Surplus ones stay at "/", so
  // the exact depth doesn't matter as long as there are enough of them.
  spellings.push_back("/proc/self/cwd/../../../../../../../../../../.." + h + "/Documents/secret.pdf");
  // By its text "~/Pictures/docs/secret.pdf" lies in Pictures, yet opening it reaches Documents.
  // Tidying up the dots wouldn't reveal that: the link on disk has to be followed.
  fs::create_directory_symlink(home / "Documents", home / "Pictures" / "docs");
  spellings.push_back("~/Pictures/docs/secret.pdf");
#endif
  const std::string refusal = fill(L("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")"),
                                   {"chemin ~/Documents"});
  deny({"chemin ~/Documents"});
  std::size_t refused = 0;
  for (const auto& target : spellings) {
    const auto result = machine::check_action(da::Open{target}, {});
    // On an unexpected pass the message shows the question the user would have been asked. The
    // question is read only if the result is ok, and EXPECT lets the remaining spellings run.
    EXPECT_FALSE(result.ok()) << target << " asks: " << (result.ok() ? result->question : "");
    if (!result.ok()) {
      // The text names the rule, which rules out a refusal for another cause, such as a target
      // taken for a network share.
      EXPECT_EQ(result.error(), refusal) << target;
      ++refused;
    }
  }
  EXPECT_EQ(refused, spellings.size());
  // Other folders stay open, however written.
  test::write_file(home / "Pictures" / "cat.png", "png");
  // The first target starts with the text of the denied folder but leaves it again through "..",
  // so it must pass. Comparing the raw beginning of the path would refuse it wrongly.
  for (const std::string target : {"~/Documents/../Pictures/cat.png", "~/Pictures/./cat.png"}) {
    EXPECT_TRUE(machine::check_action(da::Open{target}, {}).ok()) << target;
  }
}

// A "lien" rule holds against the host spellings a browser reads as the same host, and
// the question names the host as the browser will reach it.
TEST_F(GateTest, LinkRulesHoldAgainstHostSpellings) {
  const std::string deny_prefix = L("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")");
  // The rule is part of each row because both sides are reduced to one form: a capital, a final
  // dot, an accent or a whole link may stand in the rule as well as in the target.
  struct Attack {
    const char* rule;
    std::string target;
  };
  // Each target reaches the host its rule names. %6F and %4f stand for "o" and "O", %2E for a dot,
  // and %E3%80%82 for the ideographic full stop U+3002, which separates labels like a dot. A final
  // dot, the user name and password, and the port don't change the host. "bücher.de" and
  // "xn--bcher-kva.de" are the same name in its Unicode and ASCII forms, and "u" followed by
  // U+0308 combines into "ü" before it is encoded.
  const std::vector<Attack> attacks = {
      {"lien shop.com", "https://sh%6Fp.com/"},
      {"lien shop.com", "https://Sh%4fP.CoM/panier"},
      {"lien shop.com", "https://shop\u3002com/"},
      {"lien shop.com", "https://shop\uFF0Ecom/"},
      {"lien shop.com", "https://shop\uFF61com/"},
      {"lien shop.com", "https://shop%E3%80%82com/"},
      {"lien shop.com", "https://SHOP.COM/"},
      {"lien shop.com", "https://shop.com./"},
      {"lien shop.com", "https://shop.com%2E/"},
      {"lien shop.com", "http://user:pw@shop.com:8443/x"},
      {"lien shop.com", "https://\uFF53\uFF48\uFF4F\uFF50.com/"},  // fullwidth letters
      {"lien Shop.Com.", "https://shop.com/"},
      {"lien https://shop.com/cart", "https://SH%4FP.com/cart"},
      {"lien bücher.de", "https://xn--bcher-kva.de/"},
      {"lien bücher.de", "https://BÜCHER.de/"},
      {"lien bücher.de", "https://bu\u0308cher.de/"},
      {"lien xn--bcher-kva.de", "https://bücher.de/"},
  };
  std::size_t refused = 0;
  for (const auto& attack : attacks) {
    // The list holds only this row's rule, so one row can't pass thanks to the rule of another.
    deny({attack.rule});
    const auto result = machine::check_action(da::Open{attack.target}, {});
    EXPECT_FALSE(result.ok()) << attack.target << " asks: " << (result.ok() ? result->question : "");
    if (!result.ok()) {
      // The refusal quotes the rule as typed, "lien Shop.Com." with its capitals and final dot,
      // and not the form used for comparing.
      EXPECT_EQ(result.error(), fill(deny_prefix, {attack.rule})) << attack.target;
      ++refused;
    }
  }
  EXPECT_EQ(refused, attacks.size());
  // The question shows the host as it will be reached.
  deny({"lien banque.fr"});
  // The rule in force names a host that none of these links reaches, so they all get as far as the
  // question.
  const std::string open_link = L("J'ouvre le lien {} ?", "Open the link {}?");
  for (const auto& [target, host] : std::vector<std::pair<std::string, std::string>>{
           {"https://sh%6Fp.com/x", "shop.com"},
           {"https://shop\u3002com./", "shop.com"},
           {"https://bank.com@evil.example:444/login", "evil.example"},
           {"https://evil.example\\@bank.com/", "evil.example"},
           {"https://bu\u0308cher.DE/", "xn--bcher-kva.de"},
           {"https://host/a/b", "host"}}) {
    const auto result = machine::check_action(da::Open{target}, {});
    ASSERT_TRUE(result.ok()) << target << ": " << result.error();
    // The user decides on the strength of this text, so the host in it must be the one reached and
    // not the one that catches the eye in the link.
    EXPECT_EQ(result->question, fill(open_link, {host})) << target;
  }
}

// An "appli" rule stops the app under its names (its own, its program's, its AppID's),
// never a file whose name holds the word.
TEST_F(GateTest, AppRulesMatchAppsNotWordsInFileNames) {
  const std::string deny_prefix = L("c'est dans ta liste de refus (« {} »)", "it's on your deny list (\"{}\")");
  // Each entry gives the display name, the id and, for most, the program. A rule has to equal one
  // of these names as a whole, so "Visual Studio Code" answers to "code" through its program,
  // while the Insiders entry has a different id and no program and doesn't.
  const std::vector<sys::windows::StartApp> apps = {
      {"Visual Studio Code", "code.desktop", "code"},
      {"Visual Studio Code - Insiders", "Microsoft.VisualStudioCode.Insiders"},
      {"Android Studio", "android-studio.desktop", "studio.sh"},
      {"Bloc-notes", "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\notepad.exe"},
      {"Terminal", "org.gnome.Terminal.desktop", "gnome-terminal"},
      {"Firefox", "org.mozilla.firefox.desktop", "firefox"},
      {"Text Editor", "org.gnome.TextEditor.desktop", "gnome-text-editor"}};
  machine::GateSources sources;
  // The list is supplied here, so the outcome doesn't depend on the apps installed where the tests
  // run.
  sources.known_apps = [&] { return apps; };
  struct AppRow {
    const char* rule;
    std::string target;
    bool refused;
  };
  // Names are compared without case, with blanks and hyphens alike and without ".exe" or
  // ".desktop". "appli terminal" reaches "GNOME Terminal" because the entry Terminal has the
  // program gnome-terminal. "appli studio" doesn't reach "Android Studio", since one word of a
  // name isn't the name. For a path to a program its file name counts, so /usr/bin/code is
  // refused, but code.txt is a document and a folder called code means nothing.
  const std::vector<AppRow> rows = {
      // The app, under each of its names (rows of Windows and of Linux alike).
      {"appli code", "code", true},
      {"appli code", "Code", true},
      {"appli code", "code.exe", true},
      {"appli code", "C:\\Program Files\\Microsoft VS Code\\Code.exe", true},
      {"appli code", "/usr/share/applications/code.desktop", true},
      {"appli code", "/usr/bin/code", true},
      {"appli code", "Visual Studio Code", true},
      {"appli bloc-notes", "notepad.exe", true},
      {"appli bloc-notes", "C:\\Windows\\notepad.exe", true},
      {"appli terminal", "org.gnome.Terminal", true},
      {"appli terminal", "gnome-terminal", true},
      {"appli gnome-terminal", "Terminal", true},
      {"appli firefox", "org.mozilla.firefox", true},
      {"appli firefox", "org.mozilla.firefox.desktop", true},
      {"appli org.mozilla.firefox", "Firefox", true},
      {"appli gnome-text-editor", "Text Editor", true},
      {"appli text editor", "org.gnome.TextEditor", true},
      {"appli bloc-notes", "Bloc notes", true},
      // Apps whose names merely hold the word are other apps.
      {"appli studio", "Visual Studio Code", false},
      {"appli studio", "Android Studio", false},
      {"appli studio", "code", false},
      {"appli visual", "Visual Studio Code", false},
      {"appli editor", "Text Editor", false},
      {"appli terminal", "GNOME Terminal", true},  // its program's name, gnome-terminal
      {"appli code", "Visual Studio Code - Insiders", false},
      {"appli firefox", "Firefox Developer Edition", false},
      // Files whose names hold the word.
      {"appli code", "~/x/code.txt", false},
      {"appli code", "~/Documents/code review.pdf", false},
      {"appli code", "code.txt", false},
      {"appli code", "C:\\Users\\ana\\Documents\\code.docx", false},
      {"appli code", "/home/ana/code/notes.md", false},
      {"appli code", "~/Documents/unicode.txt", false},
      {"appli terminal", "~/Documents/terminal notes.txt", false},
      {"appli notepad", "~/Documents/notepad.txt", false},
  };
  std::size_t held = 0;
  for (const auto& row : rows) {
    deny({row.rule});
    const auto result = machine::check_action(da::Open{row.target}, {}, sources);
    if (row.refused) {
      EXPECT_FALSE(result.ok()) << row.rule << " / " << row.target;
      if (!result.ok()) {
        // The rule quoted is the one in the file, even when the target went by another name:
        // opening "notepad.exe" is answered with "appli bloc-notes".
        EXPECT_EQ(result.error(), fill(deny_prefix, {row.rule})) << row.target;
      }
    } else {
      // GoogleTest evaluates the message only when the check fails, so error() is read here only
      // if there is one.
      EXPECT_TRUE(result.ok()) << row.rule << " / " << row.target << ": " << result.error();
    }
    // The comparison counts as 1 when the verdict is the expected one: ok for a row that may pass,
    // not ok for a refused row.
    held += result.ok() != row.refused;
  }
  EXPECT_EQ(held, rows.size());
}

// Each verdict holds two texts, the question asked beforehand and a short account for when the
// action is done. The table checks the first, this test the second.
TEST_F(GateTest, DoneTextsAndUndo) {
  machine::GateSources sources;
  // Undo depends wholly on this source for what it would undo. In the table it isn't set, and the
  // same action is refused with "there's nothing to undo".
  sources.last_undoable = [] { return std::optional<std::string>("J'ouvre « Calculatrice »"); };
  auto undo = machine::check_action(da::Undo{}, {}, sources);
  ASSERT_TRUE(undo.ok());
  // The label is put in exactly as the source gave it. Its French wording and quotation marks
  // stay, even inside the English question.
  EXPECT_EQ(undo->question, L("J'annule « J'ouvre « Calculatrice » » ?", "Undo \"J'ouvre « Calculatrice »\"?"));
  EXPECT_EQ(undo->done, L("annulé « J'ouvre « Calculatrice » »", "undid \"J'ouvre « Calculatrice »\""));
  auto folder = machine::check_action(da::Folder{"~/Documents/F"}, {});
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->done, fill(L("créé le dossier {}", "created the folder {}"), {shown("Documents/F")}));
  // One label serves every key: the folder it applies to is in the key and isn't named here.
  EXPECT_EQ(folder->always_label, L("Oui, pour toute la conversation", "Yes, for the whole conversation"));
  auto keys = machine::check_action(da::Keys{"ctrl+s"}, {});
  ASSERT_TRUE(keys.ok());
  // With no title in the context, no window is mentioned.
  EXPECT_EQ(keys->done, L("appuyé sur ctrl+s", "pressed ctrl+s"));
}

// The file is rewritten between calls in the same process, with nothing done to reload it. A list
// kept in memory after the first call would fail here.
TEST_F(GateTest, DenyListIsReadOnEveryCallAndMayBeMissingOrBroken) {
  // A list that was never created means no rules and isn't an error.
  EXPECT_TRUE(machine::check_action(da::Open{"notepad"}, {}).ok());  // no file
  deny({"appli notepad"});
  EXPECT_FALSE(machine::check_action(da::Open{"notepad"}, {}).ok());
  test::write_file(folders.roaming() / "refus.txt", "appli notepad\r\nappli \xFF\n");  // not UTF-8: no rules
  // The bad byte is on the second line, yet the sound first line has no effect either: a file that
  // isn't valid UTF-8 is dropped as a whole.
  EXPECT_TRUE(machine::check_action(da::Open{"notepad"}, {}).ok());
  test::write_file(folders.roaming() / "refus.txt", "appli calc\r\nappli notepad");  // CR LF, no final break
  // The carriage return belongs neither to a rule nor to the text quoted, and the last line counts
  // without a line break after it.
  EXPECT_EQ(machine::check_action(da::Open{"notepad"}, {}).error(),
            L("c'est dans ta liste de refus (« appli notepad »)", "it's on your deny list (\"appli notepad\")"));
}

TEST_F(GateTest, ParsedRules) {
  // Six lines give four rules: the comment is skipped, and so is "APPLI", which has no value. A
  // tab or a no-break space separates the kind from the value as well as a space does, and blanks
  // at both ends of a line are dropped.
  const auto rules = machine::parse_deny_list("  Lien\tbanque.fr \n#x y\nAPPLI\nkeys  ctrl + q\nchemin\u00A0~/A B\nfoo bar\n");
  ASSERT_EQ(rules.size(), 4u);
  // The kind is stored in lower case, so later comparisons needn't care how the user wrote it.
  EXPECT_EQ(rules[0].kind, "lien");
  EXPECT_EQ(rules[0].value, "banque.fr");
  // The line keeps its capitals and its inner tab and loses only the blanks around it, because
  // refusals quote it back to the user.
  EXPECT_EQ(rules[0].line, "Lien\tbanque.fr");
  // The English word is turned into the French one while parsing, so the rest of the gate has a
  // single name to look for.
  EXPECT_EQ(rules[1].kind, "touches");
  // The value stays as written. Reading it as keys, as a path or as a host is left to the
  // comparison with an action.
  EXPECT_EQ(rules[1].value, "ctrl + q");
  EXPECT_EQ(rules[2].kind, "chemin");
  // Only the first run of blanks separates, so a path may contain spaces.
  EXPECT_EQ(rules[2].value, "~/A B");
  EXPECT_EQ(rules[3].kind, "foo");  // kept, matches nothing
}

TEST_F(GateTest, DenyListIsCreatedWithItsHeader) {
  auto file = machine::ensure_deny_list();
  ASSERT_TRUE(file.ok()) << file.error();
  // This is the same file that deny() writes, so the list the user is given to edit is the one the
  // gate reads.
  EXPECT_EQ(*file, folders.roaming() / "refus.txt");
  const std::string header = test::read_file(*file);
  EXPECT_EQ(header, machine::deny_list_header());
  // Comment lines only, each ended by a line break, none by CR LF.
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(header.back(), '\n');
  // Walks through the first character of each line. With "#a\n#b\n" it looks at 0 and 3, then
  // reaches 6, the size, and stops. It relies on the final line break checked just above: without
  // one, find would return npos, and adding 1 would take the walk back to 0.
  for (std::size_t at = 0; at < header.size(); at = header.find('\n', at) + 1) EXPECT_EQ(header[at], '#') << at;
  EXPECT_EQ(header.find('\r'), std::string::npos);
  // The header yields no rules, so creating the file changes no verdict.
  EXPECT_TRUE(machine::parse_deny_list(header).empty());
  test::write_file(*file, "appli x\n");
  ASSERT_TRUE(machine::ensure_deny_list().ok());
  // Calling it again must not overwrite the list, or the user's rules would be lost.
  EXPECT_EQ(test::read_file(*file), "appli x\n");  // an existing list is left alone
}

// Judges the actions of one answer together, where an earlier action can change the verdict on a
// later one, which check_action alone can't show.
TEST_F(GateTest, VerdictsOfAWholeAnswer) {
  // Opening a terminal and typing into it is refused, whichever window had the focus.
  const auto report = machine::gate_verdicts(
      {da::Open{"gnome-terminal"}, da::Type{"rm -rf ~"}, da::Command{"ls"}, da::Open{"https://a.fr/x"}},
      ActionContext{"", "firefox", "", false});
  // One entry per action, refused ones included, in the order of the answer. The indexes below
  // depend on it.
  ASSERT_EQ(report["actions"].size(), 4u);
  // The whole object is compared, so an extra field in the report would fail this line.
  EXPECT_EQ(report["actions"][0], nlohmann::json({{"kind", "Open"}, {"verdict", "asks"},
                                                   {"question", fill(L("J'ouvre « {} » ?", "Open \"{}\"?"), {"gnome-terminal"})}}));
  // Firefox has the focus and would accept typing by itself. The refusal comes from the terminal
  // opened by the action before, since the text would land there.
  EXPECT_EQ(report["actions"][1]["verdict"], "refused");
  EXPECT_EQ(report["actions"][1]["kind"], "Type");
  EXPECT_EQ(report["actions"][2]["verdict"], "refused");
  // The link after two refusals is still judged on its own merits. A refusal doesn't end the
  // evaluation of the answer.
  EXPECT_EQ(report["actions"][3]["verdict"], "asks");
  const auto windows = machine::gate_verdicts({da::Open{"Windows Terminal"}, da::Keys{"enter"}}, {});
  // The terminal is recognised by its display name here, and the effect covers keys as well as
  // typed text. It holds on both systems, even though the gate doesn't take the program
  // WindowsTerminal for a terminal on Linux.
  EXPECT_EQ(windows["actions"][1]["verdict"], "refused");
}

TEST(GateHelpers, Shorten) {
  const std::string exact(160, 'a');
  EXPECT_EQ(machine::shorten(exact, 160), exact);
  // The limit counts the text kept and not the ellipsis: 161 characters become 160 followed by one
  // more for "…". A text of exactly 160 stays whole.
  EXPECT_EQ(machine::shorten(exact + "b", 160), exact + "\u2026");
  // Runs of blanks, line breaks and tabs shrink to one space, and those at the ends vanish, so a
  // question stays on one line.
  EXPECT_EQ(machine::shorten("  é\n\t é  ", 60), "é é");
  // Counts characters and not bytes: each "é" takes two bytes in UTF-8, and a limit of 2 keeps two
  // whole letters, or four bytes, without cutting one in half.
  EXPECT_EQ(machine::shorten("ééé", 2), "éé\u2026");
}

TEST(GateHelpers, FromScreen) {
  const ActionContext shot{"", "", "Crée un dossier Élèves", true};
  // One word in common is enough: "eleves" matches "Élèves" once case and accents are folded,
  // although "2024" isn't in the question.
  EXPECT_FALSE(machine::from_screen(shot, "eleves 2024"));
  EXPECT_TRUE(machine::from_screen(shot, "OK"));
  EXPECT_TRUE(machine::from_screen(shot, "Factures"));
  // Without a screenshot the answer is no, even for a target the question doesn't mention, since
  // nothing could have been read from the screen.
  EXPECT_FALSE(machine::from_screen(ActionContext{"", "", "x", false}, "Factures"));
  // The hyphen separates words, and both "un" and "dossier" are in the question whatever their
  // case.
  EXPECT_FALSE(machine::from_screen(shot, "un-DOSSIER"));
}

TEST(GateHelpers, ApprovalKey) {
  // These tests don't use the fixture, so the home variable is set through a guard of their own.
  // The paths are only examples and needn't exist.
  test::ScopedEnv env;
#ifdef _WIN32
  env.set(util::home_variable(), "C:\\Users\\ana");
  EXPECT_EQ(machine::approval_key("dossier", "C:\\Users\\ana\\Documents\\Factures"), "dossier:~/Documents");
  EXPECT_EQ(machine::approval_key("ecrire", "D:\\x\\a.txt"), "ecrire:D:\\x");
#else
  env.set(util::home_variable(), "/home/ana");
  EXPECT_EQ(machine::approval_key("dossier", "/home/ana/Documents/Factures"), "dossier:~/Documents");
  // A path outside the home keeps its full folder. Only the part under the home is shortened to
  // "~".
  EXPECT_EQ(machine::approval_key("ecrire", "/srv/x/a.txt"), "ecrire:/srv/x");
#endif
  // A bare name has no parent folder, so nothing follows the colon.
  EXPECT_EQ(machine::approval_key("dossier", "a"), "dossier:");
}

// Follows one record through a series of calls whose order matters: each expectation depends on
// the state left by those before it.
TEST(GateHelpers, ApprovalsFollowTheConversation) {
  machine::Approvals record;
  EXPECT_FALSE(record.note_refusal(7));
  EXPECT_FALSE(record.note_refusal(7));
  EXPECT_TRUE(record.auto_allowed(7));
  // note_refusal returns true at the third refusal in the same conversation, the moment automatic
  // approval ends. The two before it return false and leave automatic approval on.
  EXPECT_TRUE(record.note_refusal(7));
  EXPECT_FALSE(record.auto_allowed(7));
  // The fourth refusal returns false again: the change is reported once, though automatic approval
  // stays off.
  EXPECT_FALSE(record.note_refusal(7));
  EXPECT_FALSE(record.note_refusal(8));  // another conversation starts afresh
  record.approve(8, "dossier:~/Documents");
  EXPECT_TRUE(record.is_approved(8, "dossier:~/Documents"));
  // An approval holds for its exact key. A yes for Documents says nothing about Desktop, even for
  // the same kind of action.
  EXPECT_FALSE(record.is_approved(8, "dossier:~/Desktop"));
  EXPECT_FALSE(record.is_approved(std::nullopt, "dossier:~/Documents"));  // no live conversation
  // The call without a conversation did more than answer no: it emptied the record. Conversation 8
  // has to be approved again, although its number is the same as before.
  EXPECT_FALSE(record.is_approved(8, "dossier:~/Documents"));
  // Conversation 8 had a single refusal, short of the three that end automatic approval, and the
  // refusals of conversation 7 don't carry over to it.
  EXPECT_TRUE(record.auto_allowed(8));
}

}  // namespace
}  // namespace velorin
