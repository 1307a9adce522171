// The road of a typed question in the real program: typed into the real prompt on a
// virtual display, answered by the stand-in backend or the stand-in `claude` program,
// and seen through what the program does on the screen, in its files and its log.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "linux/backend_fake_server.h"
#include "linux/real_program.h"
#include "linux/virtual_display.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

using test::eventually;
using test::find_window;
using test::XWindowInfo;

// The stand-in answers, as the brain's text: a point at the picture's centre.
constexpr const char* kPointed = "Le voici. [HUMEUR:joie] [POINT:640,360:le bouton]";
// Where that point lies on a 1920 x 1080 desk: the 1280 x 720 picture is scaled by 1.5.
constexpr int kPointX = 960, kPointY = 540;

class QuestionRoad : public test::RealProgramTest {
 protected:
  void SetUp() override {
    RealProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    env.set("VELORIN_DEV", std::nullopt);
    // The pointer rests far from where the answers point.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 300, 850);
    XSync(display, False);
  }

  // Signed in to the stand-in backend.
  void use_backend() {
    env.set("VELORIN_BACKEND_URL", backend.url());
    test::write_file(folders.roaming() / "session", test::FakeBackend::kToken);
  }

  // No backend: the developer brain, the stand-in `claude` in the user's ~/.local/bin.
  void use_claude(const std::string& answer) {
    env.set("VELORIN_BACKEND_URL", "");
    env.set("VELORIN_DEV", "1");
    const auto home = dir.path() / "home";
    std::filesystem::create_directories(home / ".local" / "bin");
    std::filesystem::copy_file(VELORIN_FAKE_CLAUDE, home / ".local" / "bin" / "claude");
    env.set("HOME", util::path_to_utf8(home));
    env.set("USERPROFILE", std::nullopt);
    const std::string output =
        nlohmann::json{{"type", "result"}, {"result", answer}}.dump() + "\n";
    test::write_file(dir.path() / "claude-out.txt", output);
    env.set("FAKE_CLAUDE_OUTPUT", util::path_to_utf8(dir.path() / "claude-out.txt"));
    env.set("FAKE_CLAUDE_RECORD", util::path_to_utf8(dir.path() / "claude-record.json"));
  }

  void start() {
    const pid_t pid = launch();
    ASSERT_GT(pid, 0);
    started.push_back(pid);
    ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt", 60s)) << log_text();
  }

  std::size_t questions_logged() { return count_in_log("question (texte) via"); }

  // Opens the prompt with the ask shortcut, types the question and presses Enter, until
  // the prompt has sent it (a page that was still loading may miss the first try).
  void ask(const std::string& question) {
    const auto before = count_in_log("saisie envoyée (question)");
    for (int attempt = 0; attempt < 4; ++attempt) {
      test::chord(display, {XK_Super_L, XK_Alt_L, XK_space});
      const bool open =
          test::window_eventually(display, "velorin-prompt", [](const XWindowInfo& w) { return w.viewable; }, 5s);
      if (!open) continue;
      std::this_thread::sleep_for(500ms);  // the prompt page takes the focus
      run({"xdotool", "type", "--delay", "15", question});
      run({"xdotool", "key", "Return"});
      if (eventually([&] { return count_in_log("saisie envoyée (question)") > before; }, 5s)) return;
    }
    FAIL() << "the question never reached the road\n" << log_text();
  }

  static void run(const std::vector<std::string>& args) { test::run_to_end(args); }

  // The outline and the ghost land on the pointed spot: the outline is centred on it, the
  // ghost's centre sits beside it (46 units right, 52 up).
  void expect_pointed_at(int x, int y) {
    std::optional<XWindowInfo> outline;
    EXPECT_TRUE(eventually([&] {
      outline = find_window(display, DefaultRootWindow(display), "velorin-highlight");
      return outline && outline->viewable && std::abs(outline->x + outline->width / 2 - x) <= 3 &&
             std::abs(outline->y + outline->height / 2 - y) <= 3;
    })) << "outline at " << (outline ? outline->x : -1) << "," << (outline ? outline->y : -1) << "\n"
        << log_text();
    std::optional<XWindowInfo> ghost;
    EXPECT_TRUE(eventually([&] {
      ghost = find_window(display, DefaultRootWindow(display), "velorin-overlay");
      return ghost && std::abs(ghost->x + 450 - (x + 46)) <= 12 && std::abs(ghost->y + 380 - (y - 52)) <= 12;
    })) << "ghost at " << (ghost ? ghost->x : -1) << "," << (ghost ? ghost->y : -1);
  }

  // Clicks the bar's first button (the yes of a question) until the condition holds: the
  // bar ignores clicks in its first moments, and it may not be up yet.
  bool press_yes_until(const std::function<bool()>& done) {
    return eventually([&] {
      if (done()) return true;
      const auto bar = find_window(display, DefaultRootWindow(display), "velorin-bar");
      if (bar && bar->viewable) {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, bar->x + 24, bar->y + 24);
        XSync(display, False);
        run({"xdotool", "click", "1"});
      }
      return eventually(done, 1s);
    }, 40s);
  }

  // No screenshot is left behind in the program's private folders.
  void expect_no_picture_left() {
    EXPECT_TRUE(eventually([&] {
      for (const auto& base : {dir.path(), folders.root()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base))
          if (entry.path().extension() == ".jpg") return false;
      return true;
    }, 5s));
  }

  test::FakeBackend backend;
};

nlohmann::json body_of(const test::SeenRequest& request) { return nlohmann::json::parse(request.body); }

TEST_F(QuestionRoad, AScreenWordGoesStraightToAskWithThePictureAndTheAnswerPoints) {
  use_backend();
  backend.script("/ask", {200, nlohmann::json{{"text", kPointed}}.dump(), {}, {}, {}});
  start();
  ask("clique sur le bouton OK");
  ASSERT_TRUE(eventually([&] { return !backend.requests_to("/ask").empty(); })) << log_text();
  EXPECT_TRUE(backend.requests_to("/needs-screen").empty()) << "the words alone said the screen is needed";

  const auto body = body_of(backend.requests_to("/ask").front());
  EXPECT_EQ(body["question"].get<std::string>().rfind("clique sur le bouton OK\n\n", 0), 0u);
  ASSERT_TRUE(body["image"].is_string());
  EXPECT_EQ(body["image"].get<std::string>().rfind("/9j/", 0), 0u) << "a JPEG, in base64";
  EXPECT_EQ(body["width"], 1280);
  EXPECT_EQ(body["height"], 720);
  EXPECT_TRUE(body["history"].is_array());
  EXPECT_TRUE(body["conversation"]["id"].is_string());
  EXPECT_FALSE(body["conversation"]["id"].get<std::string>().empty());

  expect_pointed_at(kPointX, kPointY);
  EXPECT_TRUE(eventually([&] { return has_log("question (texte) via backend : écran oui (heuristique), capture oui"); })) << log_text();
  expect_no_picture_left();
}

TEST_F(QuestionRoad, WithoutAScreenWordTheClassifierIsAskedFirstAndMemoriesAreWritten) {
  use_backend();
  backend.script("/ask", {200, nlohmann::json{{"text", "C'est noté. [RETENIR:aime le thé]"}}.dump(), {}, {}, {}});
  start();
  ask("retiens que je bois du the le matin");
  ASSERT_TRUE(eventually([&] { return !backend.requests_to("/ask").empty(); })) << log_text();
  std::vector<std::string> order;
  for (const auto& request : backend.requests())
    if (request.path == "/needs-screen" || request.path == "/ask") order.push_back(request.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/needs-screen", "/ask"}));
  EXPECT_FALSE(body_of(backend.requests_to("/ask").front()).contains("image")) << "the classifier said no";
  EXPECT_TRUE(eventually([&] {
    return test::read_file(folders.roaming() / "souvenirs.txt").find("\naime le thé\n") != std::string::npos;
  })) << log_text();
  EXPECT_TRUE(eventually([&] { return has_log("écran non (Haiku), capture non"); })) << log_text();
}

// The answer's folder is asked for in the bar, made on the user's yes and journaled; the
// further step goes back to the brain with what was done; a later undo answer, also
// confirmed, removes the folder and writes its own journal line.
TEST_F(QuestionRoad, AFolderIsAskedForMadeJournaledAndUndone) {
  use_backend();
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home / "Documents");
  env.set("HOME", util::path_to_utf8(home));
  const auto reply = [](const std::string& text) { return test::Scripted{200, nlohmann::json{{"text", text}}.dump(), {}, {}, {}}; };
  backend.script_once("/ask", {reply("Je crée le dossier. [DOSSIER:~/Documents/x][SUITE]"), reply("Voilà, c'est prêt.")});
  start();
  ask("fais-moi un dossier x dans mes documents");

  const auto folder = home / "Documents" / "x";
  ASSERT_TRUE(press_yes_until([&] { return std::filesystem::is_directory(folder); })) << log_text();
  // The further step carries what was done, then the task ends with the plain answer.
  ASSERT_TRUE(eventually([&] { return backend.requests_to("/ask").size() == 2; })) << log_text();
  const auto step = body_of(backend.requests_to("/ask")[1])["question"].get<std::string>();
  EXPECT_EQ(step.rfind("(étape 2 de la tâche « fais-moi un dossier x dans mes documents ») résultat : ", 0), 0u) << step;

  const auto journal = folders.local() / "state" / "actions.jsonl";
  std::vector<nlohmann::json> lines;
  const auto read_journal = [&] {
    lines.clear();
    std::istringstream in(test::read_file(journal));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  };
  // The line written before the folder was made, then the line that completes it.
  read_journal();
  ASSERT_EQ(lines.size(), 2u) << test::read_file(journal);
  EXPECT_EQ(lines[0]["result"], "en cours");
  EXPECT_TRUE(lines[0].contains("undo"));
  EXPECT_EQ(lines[1]["approval"], "manuel");
  EXPECT_EQ(lines[1]["result"], "ok");
  EXPECT_TRUE(lines[1].contains("undo"));
  EXPECT_EQ(lines[1]["completes"], lines[0]["at"]);

  backend.script("/ask", reply("J'annule. [ANNULER]"));
  const auto answered = questions_logged();
  ask("annule le dossier");
  // The bar still holds the last answer's buttons until the undo is asked.
  ASSERT_TRUE(eventually([&] { return questions_logged() > answered; })) << log_text();
  ASSERT_TRUE(press_yes_until([&] { return !std::filesystem::exists(folder); })) << log_text();
  EXPECT_TRUE(std::filesystem::is_directory(home / "Documents"));
  ASSERT_TRUE(eventually([&] {
    read_journal();
    return lines.size() == 3;
  })) << test::read_file(journal);
  EXPECT_EQ(lines[2]["action"], "annulation");
  EXPECT_EQ(lines[2]["done"], lines[1]["at"]);
}

TEST_F(QuestionRoad, APasswordWindowInFrontKeepsThePictureOnTheMachine) {
  use_backend();
  const Window vault = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 300, 200, 0, 0, 0);
  XStoreName(display, vault, "Coffre - KeePassXC");
  XMapWindow(display, vault);
  // What a window manager says is in front.
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(&vault), 1);
  XSync(display, False);
  start();
  ask("clique sur le bouton OK");
  ASSERT_TRUE(eventually([&] { return !backend.requests_to("/ask").empty(); })) << log_text();
  const auto body = body_of(backend.requests_to("/ask").front());
  EXPECT_FALSE(body.contains("image"));
  EXPECT_NE(body["question"].get<std::string>().find("l'écran n'est pas joint : un mot de passe y est affiché."),
            std::string::npos);
  EXPECT_TRUE(eventually([&] { return has_log("capture gardée sur la machine : mot de passe à l'écran"); })) << log_text();
  EXPECT_TRUE(eventually([&] { return has_log("écran oui (heuristique), capture non"); })) << log_text();
  expect_no_picture_left();
}

TEST_F(QuestionRoad, TheDeveloperBrainGetsThePictureAndTheAnswerPoints) {
  use_claude(kPointed);
  start();
  ask("clique sur le bouton OK");
  const auto record = dir.path() / "claude-record.json";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record); })) << log_text();
  nlohmann::json seen;
  ASSERT_TRUE(eventually([&] {
    seen = nlohmann::json::parse(test::read_file(record), nullptr, false);
    return !seen.is_discarded();
  }));
  const auto input = nlohmann::json::parse(seen["stdin"].get<std::string>(), nullptr, false);
  ASSERT_FALSE(input.is_discarded()) << seen["stdin"];
  EXPECT_NE(input.dump().find("\"media_type\":\"image/jpeg\""), std::string::npos);
  EXPECT_NE(input.dump().find("/9j/"), std::string::npos);
  EXPECT_NE(input.dump().find("clique sur le bouton OK"), std::string::npos);
  expect_pointed_at(kPointX, kPointY);
  EXPECT_TRUE(eventually([&] { return has_log("question (texte) via claude -p : écran oui (heuristique), capture oui"); })) << log_text();
}

}  // namespace
}  // namespace velorin
