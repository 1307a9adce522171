// The road of a typed question in the real program: typed into the real prompt on a
// virtual display, answered by the stand-in backend or the stand-in `claude` program,
// and seen through what the program does on the screen, in its files and its log.
#include <gtest/gtest.h>

// First: it reads the result type before Xlib defines Status as a macro.
#include "linux/accessibility_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <fstream>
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
    ASSERT_TRUE(wait_page_ready("prompt")) << log_text();
  }

  std::size_t questions_logged() { return count_in_log("question (texte) via"); }

  // Opens the prompt with the ask shortcut, types the question once it has the keyboard
  // focus and presses Enter; the prompt sends it.
  void ask(const std::string& question) {
    const auto before = count_in_log("saisie envoyée (question)");
    test::chord(display, {XK_Super_L, XK_Alt_L, XK_space});
    ASSERT_TRUE(eventually([&] {
      const auto prompt = find_window(display, DefaultRootWindow(display), "velorin-prompt");
      return prompt && prompt->viewable && holds_focus(prompt->id);
    })) << "the prompt never took the focus\n" << log_text();
    run({"xdotool", "type", "--delay", "15", question});
    run({"xdotool", "key", "Return"});
    ASSERT_TRUE(eventually([&] { return count_in_log("saisie envoyée (question)") > before; }))
        << "the question never reached the road\n" << log_text();
  }

  static void run(const std::vector<std::string>& args) { test::run_to_end(args); }

  bool holds_focus(Window window) { return test::holds_focus(display, window); }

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
  // The undo writes its line ahead, then the line that closes it and names what it undid.
  ASSERT_TRUE(eventually([&] {
    read_journal();
    return lines.size() == 4;
  })) << test::read_file(journal);
  EXPECT_EQ(lines[2]["action"], "annulation");
  EXPECT_EQ(lines[2]["result"], "en cours");
  EXPECT_EQ(lines[3]["action"], "annulation");
  EXPECT_EQ(lines[3]["result"], "ok");
  EXPECT_EQ(lines[3]["done"], lines[1]["at"]);
  EXPECT_EQ(lines[3]["completes"], lines[2]["at"]);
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

// A new question is never held behind the one before it: it answers a confirmation still
// waiting in the bar with no, and it ends the wait for a slow answer, which is dropped
// when it comes.
TEST_F(QuestionRoad, ANewQuestionEndsAPendingConfirmationAndASlowAnswer) {
  use_backend();
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home / "Documents");
  env.set("HOME", util::path_to_utf8(home));
  const auto reply = [](const std::string& text, std::chrono::milliseconds delay = {}) {
    return test::Scripted{200, nlohmann::json{{"text", text}}.dump(), {}, delay, {}};
  };
  backend.script_once("/ask", {reply("Je crée le dossier. [DOSSIER:~/Documents/x]"), reply("Il est midi."),
                               reply("Trop tard.", 15s), reply("Voilà.")});
  start();

  // 1. An action waits for its yes in the bar; the next question answers it with no.
  ask("fais-moi un dossier x dans mes documents");
  ASSERT_TRUE(eventually([&] {
    const auto bar = find_window(display, DefaultRootWindow(display), "velorin-bar");
    return bar && bar->viewable;
  })) << log_text();
  ask("quelle heure est-il");
  ASSERT_TRUE(eventually([&] { return backend.requests_to("/ask").size() == 2; })) << log_text();
  ASSERT_TRUE(eventually([&] { return questions_logged() == 2; })) << log_text();
  EXPECT_TRUE(has_log("question de la bulle close par une nouvelle question : non")) << log_text();
  EXPECT_TRUE(has_log("action abandonnée : une nouvelle question est arrivée")) << log_text();
  EXPECT_FALSE(has_log("action refusée par l'utilisateur"));
  EXPECT_FALSE(std::filesystem::exists(home / "Documents" / "x"));

  // 2. A slow answer: the next question goes ahead at once; the late answer is dropped.
  ask("et demain ?");
  ASSERT_TRUE(eventually([&] { return backend.requests_to("/ask").size() == 3; })) << log_text();
  ask("merci");
  ASSERT_TRUE(eventually([&] { return backend.requests_to("/ask").size() == 4; })) << log_text();
  ASSERT_TRUE(eventually([&] { return questions_logged() == 3; })) << log_text();
  EXPECT_TRUE(has_log("question (texte) remplacée par une plus récente avant sa réponse")) << log_text();
  ASSERT_TRUE(eventually([&] { return has_log("réponse tardive écartée"); }, 60s)) << log_text();
  EXPECT_EQ(questions_logged(), 3u) << "the late answer is never shown";
}

// ---- pictures of a real desktop

std::string from_base64(const std::string& text) {
  std::array<int, 256> value{};
  value.fill(-1);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  std::string out;
  int bits = 0, buffer = 0;
  for (const char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    buffer = (buffer << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// RGB pixels, rows top first.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> mean(int x, int y, int w, int h) const {
    std::array<long, 3> sum{};
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        for (int c = 0; c < 3; ++c) sum[c] += rgb[(static_cast<std::size_t>(j) * width + i) * 3 + c];
    const long n = static_cast<long>(w) * h;
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
  }
};

// The JPEG the backend received, decoded by libjpeg's own tool.
Picture decode_jpeg(const std::string& jpeg, const std::filesystem::path& dir) {
  const auto in = dir / "seen.jpg";
  const auto out = dir / "seen.ppm";
  test::write_file(in, jpeg);
  test::run_to_end({"djpeg", "-pnm", "-outfile", util::path_to_utf8(out), util::path_to_utf8(in)});
  std::ifstream file(out, std::ios::binary);
  std::string magic;
  int max = 0;
  Picture picture;
  file >> magic >> picture.width >> picture.height >> max;
  file.get();
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  file.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
  return picture;
}

// What the X server shows, as the user sees it.
Picture grab_screen(Display* display) {
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
  Picture picture{width, height, {}};
  picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      auto* out = &picture.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out[0] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
      out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
      out[2] = static_cast<std::uint8_t>(pixel & 0xFF);
    }
  XDestroyImage(image);
  return picture;
}

// A place of the picture (its own pixels) the program covered with a flat grey.
struct PictureArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// The squares of 16 x 16 picture pixels whose colour is not the one the screen had
// without the program: each one shows something of ours, or the window looking otherwise
// (inactive, covered, half drawn). Squares inside a masked place are counted apart.
struct Unlike {
  int squares = 0;  // outside every masked place
  int masked = 0;
};

Unlike squares_unlike(const Picture& seen, const Picture& screen, const std::vector<PictureArea>& masks = {}) {
  const double sx = static_cast<double>(screen.width) / seen.width;
  const double sy = static_cast<double>(screen.height) / seen.height;
  Unlike unlike;
  for (int y = 0; y + 16 <= seen.height; y += 16)
    for (int x = 0; x + 16 <= seen.width; x += 16) {
      const auto a = seen.mean(x, y, 16, 16);
      const auto b = screen.mean(static_cast<int>(x * sx), static_cast<int>(y * sy), static_cast<int>(16 * sx),
                                 static_cast<int>(16 * sy));
      bool differs = false;
      for (int c = 0; c < 3; ++c) differs = differs || std::abs(a[c] - b[c]) > 24;
      if (!differs) continue;
      bool in_mask = false;
      for (const auto& m : masks)
        in_mask = in_mask || (x + 16 > m.x && x < m.x + m.width && y + 16 > m.y && y < m.y + m.height);
      ++(in_mask ? unlike.masked : unlike.squares);
    }
  return unlike;
}

// The places the program's log says it masked in its pictures (screen pixels "WxH+X+Y"), in
// the pixels of a picture scaled down by `scale`, from its `from`-th such line on.
std::vector<PictureArea> masked_places(const std::string& log, std::size_t from, double scale) {
  constexpr std::string_view kMasked = "zone(s) masquée(s) dans l'image : ";
  std::vector<PictureArea> places;
  std::size_t at = 0;
  for (std::size_t line = 0; (at = log.find(kMasked, at)) != std::string::npos; ++line) {
    at += kMasked.size();
    const auto end = log.find('\n', at);
    if (line < from) continue;
    std::istringstream list(log.substr(at, end - at));
    std::string item;
    while (std::getline(list, item, ',')) {
      int w = 0, h = 0, x = 0, y = 0;
      if (std::sscanf(item.c_str(), " %dx%d+%d+%d", &w, &h, &x, &y) != 4) continue;
      places.push_back({static_cast<int>(x / scale) - 2, static_cast<int>(y / scale) - 2, static_cast<int>(w / scale) + 4,
                        static_cast<int>(h / scale) + 4});
    }
  }
  return places;
}

double load_average() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// Keeps every core of the machine busy until it ends (or at most five minutes, should the
// test program itself be killed): what a loaded machine does to the program's windows and
// the ones under them. A test that stops early still ends it, as it leaves its scope.
class CpuHog {
 public:
  CpuHog() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      const pid_t pid = test::spawn_quiet({"timeout", "300", "sh", "-c", "while :; do :; done"});
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuHog() {
    // timeout hands a TERM on to the loop it runs; killed outright, it would leave the loop
    // spinning for good.
    for (const pid_t pid : pids_) kill(pid, SIGTERM);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  std::size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// A window manager holds the screen (its check window is set).
bool manager_ready(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool there = XGetWindowProperty(display, DefaultRootWindow(display),
                                        XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr) XFree(data);
  return there;
}

std::uintptr_t active_window(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::uintptr_t active = 0;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1) active = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return active;
}

// The user's window in front, as a click on it would make it.
bool bring_forward(Display* display, Window window) {
  return eventually([&] {
    if (active_window(display) == window) return true;
    test::run_to_end({"xdotool", "windowactivate", std::to_string(window)});
    return eventually([&] { return active_window(display) == window; }, 1s);
  });
}

constexpr const char* kControlsLate = "commandes de la fenêtre non lues à temps";
constexpr const char* kControlsNone = "commandes de la fenêtre : 0 élément(s)";

// Five questions in a row about one GTK window under a real window manager: each picture
// the backend gets is that window, active, with nothing of the program's own on it, and
// each answer's outline is the button's own rectangle, read from the window's controls.
TEST_F(QuestionRoad, FiveQuestionsAboutOneWindowSeeItAloneAndOutlineItsButton) {
  test::AccessibilityBus bus;
  if (!bus.ready()) GTEST_SKIP() << "no accessibility bus";
  const pid_t manager = test::spawn_quiet({"openbox", "--sm-disable"});
  ASSERT_GT(manager, 0) << "openbox is installed by scripts/setup-deps.sh";
  started.push_back(manager);
  ASSERT_TRUE(eventually([&] { return manager_ready(display); })) << "openbox never managed the screen";

  test::FormWindow form(dir.path(), "Formulaire", false);
  ASSERT_TRUE(form.started());
  ASSERT_TRUE(eventually([&] { return form.xid() != 0 && form.state().count("send_at"); }));
  const auto xid = static_cast<Window>(form.xid());
  ASSERT_TRUE(bring_forward(display, xid)) << "openbox never put the window in front";
  int wx = 0, wy = 0;
  Window child = None;
  XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &wx, &wy, &child);
  const auto send = form.place("send_at");
  const int bx = wx + send.x, by = wy + send.y;
  // The screen as the user sees it before the program runs: the window alone, active and
  // drawn (two grabs in a row agree).
  Picture before;
  ASSERT_TRUE(eventually([&] {
    auto first = grab_screen(display);
    before = grab_screen(display);
    return first.rgb == before.rgb;
  }));

  // Every core kept busy from here to the end: the program and the window under its own must
  // still leave pictures with nothing of the program in them.
  const CpuHog hog;
  ASSERT_GT(hog.size(), 0u);

  use_backend();
  // The answer points at the button's centre, in the picture's pixels (1920 / 1280).
  const double px = (bx + send.width / 2.0) / 1.5, py = (by + send.height / 2.0) / 1.5;
  backend.script("/ask", {200, nlohmann::json{{"text", "Le voici. [POINT:" + std::to_string(px) + "," +
                                                           std::to_string(py) + ":Envoyer]"}}.dump(),
                          {}, {}, {}});
  start();

  int clean = 0, masked = 0, snapped = 0, withheld = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("question " + std::to_string(round + 1));
    const auto masks_before = count_in_log("zone(s) masquée(s) dans l'image");
    const auto asked = backend.requests_to("/ask").size();
    const auto answered = questions_logged();
    const auto given_up = count_in_log(kControlsLate);
    const auto late = given_up + count_in_log(kControlsNone);
    ASSERT_TRUE(bring_forward(display, xid));
    ask("clique sur le bouton Envoyer");
    ASSERT_TRUE(eventually([&] { return backend.requests_to("/ask").size() > asked; })) << log_text();
    const auto body = body_of(backend.requests_to("/ask").back());
    // On a loaded machine the walk of the controls may outlast the question's wait: it
    // might have been about to find a password box, so the picture stays behind.
    if (count_in_log(kControlsLate) > given_up) {
      EXPECT_FALSE(body.contains("image") && body["image"].is_string()) << "a walk given up lets the picture go";
      ++withheld;
      ASSERT_TRUE(eventually([&] { return questions_logged() > answered; })) << log_text();
      continue;
    }
    ASSERT_TRUE(body["image"].is_string()) << log_text();
    const auto seen = decode_jpeg(from_base64(body["image"].get<std::string>()), dir.path());
    ASSERT_EQ(seen.width, 1280);
    // A place the program could not have clean in time is masked with a flat grey and said in
    // the log; every other square is the window alone.
    const auto masks = masked_places(log_text(), masks_before, 1.5);
    const auto unlike = squares_unlike(seen, before, masks);
    if (unlike.squares == 0 && masks.empty()) ++clean;
    if (!masks.empty()) {
      ++masked;
      const std::string log = log_text();
      for (auto at = log.find("capture : "); at != std::string::npos; at = log.find("capture : ", at + 1))
        std::printf("[ log ] %s\n", log.substr(at, log.find('\n', at) - at).c_str());
    }
    EXPECT_EQ(unlike.squares, 0) << "squares unlike the window alone, active, without the program, outside "
                                 << masks.size() << " masked place(s)\n" << log_text();
    std::optional<XWindowInfo> outline;
    const bool on_button = eventually([&] {
      outline = find_window(display, DefaultRootWindow(display), "velorin-highlight");
      // The outline window frames the rectangle with a margin of 6 on each side.
      return outline && outline->viewable && std::abs(outline->x + 6 - bx) <= 2 && std::abs(outline->y + 6 - by) <= 2 &&
             std::abs(outline->width - 12 - send.width) <= 2 && std::abs(outline->height - 12 - send.height) <= 2;
    }, 10s);
    if (on_button) ++snapped;
    ASSERT_TRUE(eventually([&] { return questions_logged() > answered; })) << log_text();
    // The first walk of a window sometimes finds none of its controls yet: the question
    // then goes on without them, says so in the log, and the outline falls back to the
    // point.
    const bool walk_late = count_in_log(kControlsLate) + count_in_log(kControlsNone) > late;
    EXPECT_TRUE(on_button || walk_late) << "outline at " << (outline ? outline->x : -1) << "," << (outline ? outline->y : -1) << " "
                           << (outline ? outline->width : -1) << "x" << (outline ? outline->height : -1)
                           << ", button at " << bx << "," << by << " " << send.width << "x" << send.height << "\n"
                           << log_text();
  }
  std::printf("[ figure ] five questions about one window, every core busy: %d clean picture(s), %d with a masked "
              "place, %d withheld (walk given up), %d outline(s) on the button (load %.1f)\n",
              clean, masked, withheld, snapped, load_average());
  RecordProperty("clean_pictures", clean);
  RecordProperty("masked_pictures", masked);
  RecordProperty("withheld_pictures", withheld);
  RecordProperty("snapped_outlines", snapped);
  EXPECT_EQ(clean + masked + withheld, 5);
  EXPECT_GE(snapped, 3) << "the controls of the window were seldom read";
}

// Not a test (it asserts nothing and CTest leaves it out): the time from Enter in the prompt
// to the question reaching the backend, a GTK window in front under openbox with a compositor,
// printed per question with the median, the largest and the load average. bench/capture_start.sh
// runs it for this program and for another build given in VELORIN_BENCH_EXE, side by side.
TEST_F(QuestionRoad, DISABLED_EnterToBackendFigures) {
  test::AccessibilityBus bus;
  const pid_t manager = test::spawn_quiet({"openbox", "--sm-disable"});
  ASSERT_GT(manager, 0);
  started.push_back(manager);
  ASSERT_TRUE(eventually([&] { return manager_ready(display); })) << "openbox never managed the screen";
  const pid_t compositor = test::spawn_quiet({"xcompmgr"});
  ASSERT_GT(compositor, 0);
  started.push_back(compositor);
  const Atom cm = XInternAtom(display, "_NET_WM_CM_S0", False);
  ASSERT_TRUE(eventually([&] { return XGetSelectionOwner(display, cm) != None; })) << "no compositor";

  test::FormWindow form(dir.path(), "Formulaire", false);
  ASSERT_TRUE(form.started());
  ASSERT_TRUE(eventually([&] { return form.xid() != 0; }));
  const auto xid = static_cast<Window>(form.xid());
  use_backend();
  backend.script("/ask", {200, nlohmann::json{{"text", "Je vois un formulaire."}}.dump(), {}, {}, {}});
  const char* other = std::getenv("VELORIN_BENCH_EXE");
  const pid_t pid = test::spawn_quiet({other != nullptr && *other != '\0' ? other : VELORIN_EXE});
  ASSERT_GT(pid, 0);
  started.push_back(pid);
  ASSERT_TRUE(wait_for_log("INFO bureau Windows prêt", 60s)) << log_text();
  if (other == nullptr || *other == '\0') {
    ASSERT_TRUE(wait_page_ready("prompt")) << log_text();
  } else {
    // An older build does not say when its pages listen: they are given a few quiet seconds
    // (this prints figures and checks nothing).
    std::this_thread::sleep_for(8s);
  }

  std::vector<double> figures;
  for (int round = 0; round < 8; ++round) {
    const auto asked = backend.requests_to("/ask").size();
    const auto answered = questions_logged();
    ASSERT_TRUE(bring_forward(display, xid));
    test::chord(display, {XK_Super_L, XK_Alt_L, XK_space});
    ASSERT_TRUE(eventually([&] {
      const auto prompt = find_window(display, DefaultRootWindow(display), "velorin-prompt");
      return prompt && prompt->viewable && holds_focus(prompt->id);
    }));
    // Plain letters: typing one the keyboard map lacks makes xdotool change the map, and every
    // program on the display, the window manager included, then reloads it: a cost no user pays.
    run({"xdotool", "type", "--delay", "15", "que vois-tu sur mon ecran ?"});
    // Enter as the server gets it (XTest, no process started in between), then the backend's
    // request list looked at every millisecond.
    const auto start = std::chrono::steady_clock::now();
    test::chord(display, {XK_Return});
    ASSERT_TRUE(test::wait_until([&] { return backend.requests_to("/ask").size() > asked; }, 60s, 1ms));
    figures.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    ASSERT_TRUE(eventually([&] { return questions_logged() > answered; })) << log_text();
    run({"xdotool", "key", "Escape"});
  }
  std::string each;
  for (const double f : figures) each += (each.empty() ? "" : " ") + std::to_string(static_cast<int>(std::lround(f)));
  auto sorted = figures;
  std::sort(sorted.begin(), sorted.end());
  const double median = (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("[ figure ] Enter to backend (%s): %s ms; median %.0f ms, largest %.0f ms (load %.1f)\n",
              other != nullptr && *other != '\0' ? other : "this build", each.c_str(), median, sorted.back(),
              load_average());
}

}  // namespace
}  // namespace velorin
