// The accessibility seam for real: a private X display, a D-Bus session and the AT-SPI bus
// started by the test, and a small GTK form window. The snapshot lists its controls with
// their roles and places; after consent the form steps fill, toggle and press them; a
// window switched in front makes the steps refuse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/form.h"
#include "i18n/i18n.h"
#include "linux/virtual_display.h"
#include "platform/desktop.h"
#include "support/test_support.h"
#include "uia/snapshot.h"
#include "util/utf.h"
#include "util/wiring.h"

namespace velorin {
namespace {

using Clock = std::chrono::steady_clock;

// Polls a condition every 50 ms until it holds or the time is up.
bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// A child in a process group of its own, so that whatever it starts goes with it.
class GroupChild {
 public:
  GroupChild(const std::vector<std::string>& args, int fd_as_3 = -1) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec. The child follows the test if it dies.
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      if (fd_as_3 >= 0) dup2(fd_as_3, 3);  // dup2 clears close-on-exec on the copy
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // also from here, so the group exists before any kill
  }
  ~GroupChild() { stop(); }
  GroupChild(const GroupChild&) = delete;
  GroupChild& operator=(const GroupChild&) = delete;
  bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    kill(-pid_, SIGKILL);  // anything of the group that outlived its parent
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A D-Bus session with the accessibility bus launcher on it.
class AccessibilityBus {
 public:
  AccessibilityBus() {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    session_ = std::make_unique<GroupChild>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=3"}, report[1]);
    close(report[1]);
    std::string address;
    const auto end = Clock::now() + std::chrono::seconds(15);
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    while (Clock::now() < end && (address.empty() || address.back() != '\n')) {
      char c = 0;
      const ssize_t n = read(report[0], &c, 1);
      if (n == 1) {
        address += c;
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    close(report[0]);
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    if (address.empty()) return;
    env_.set("DBUS_SESSION_BUS_ADDRESS", address);
    env_.set("NO_AT_BRIDGE", std::nullopt);
    env_.set("GTK_A11Y", std::nullopt);
    env_.set("GSETTINGS_BACKEND", "memory");
    env_.set("AT_SPI_BUS_ADDRESS", std::nullopt);
    launcher_ = std::make_unique<GroupChild>(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    ready_ = wait_for([&address] { return has_owner(address, "org.a11y.Bus"); });
  }
  ~AccessibilityBus() {
    launcher_.reset();
    session_.reset();
  }
  bool ready() const { return ready_; }

 private:
  static bool has_owner(const std::string& address, const char* name) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    bool owned = false;
    if (reply != nullptr) {
      gboolean value = FALSE;
      g_variant_get(reply, "(b)", &value);
      owned = value != FALSE;
      g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return owned;
  }

  test::ScopedEnv env_;
  std::unique_ptr<GroupChild> session_;
  std::unique_ptr<GroupChild> launcher_;
  bool ready_ = false;
};

// One running form window and its state file.
class FormWindow {
 public:
  FormWindow(const std::filesystem::path& dir, const std::string& title)
      : state_(dir / (title + ".state")), child_({VELORIN_FORM_WINDOW, title, util::path_to_utf8(state_)}) {}
  bool started() const { return child_.started(); }

  std::map<std::string, std::string> state() const {
    std::map<std::string, std::string> values;
    std::error_code error;
    if (!std::filesystem::exists(state_, error)) return values;
    std::istringstream lines(test::read_file(state_));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  std::uintptr_t xid() const {
    const auto values = state();
    const auto it = values.find("xid");
    return it == values.end() ? 0 : static_cast<std::uintptr_t>(std::stoull(it->second));
  }
  uia::Rect place(const std::string& key) const {
    std::istringstream in(state().at(key));
    uia::Rect r;
    in >> r.x >> r.y >> r.width >> r.height;
    return r;
  }

 private:
  std::filesystem::path state_;
  GroupChild child_;
};

const uia::UiElement* find(const uia::UiSnapshot& snapshot, const std::string& name) {
  for (const auto& e : snapshot.elements)
    if (e.name == name) return &e;
  return nullptr;
}

// The display and the buses are made once for the suite: the program keeps one X query
// connection and one accessibility bus connection for the life of the process.
class AccessibilityLinux : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    screen = new test::VirtualDisplay();
    bus = new AccessibilityBus();
  }
  static void TearDownTestSuite() {
    delete bus;
    delete screen;
    bus = nullptr;
    screen = nullptr;
  }
  void SetUp() override {
    if (screen->name().empty()) GTEST_SKIP() << "needs Xvfb";
    ASSERT_TRUE(bus->ready()) << "the AT-SPI bus did not come up";
  }

  // Brings the window to the front and waits until the accessibility tree says so.
  uia::UiSnapshot front(const FormWindow& window, const std::string& title) {
    EXPECT_TRUE(wait_for([&] { return window.xid() != 0; })) << title << " never showed";
    uia::UiSnapshot snapshot;
    const bool reached = wait_for([&] {
      platform::activate_window(window.xid());
      snapshot = uia::snapshot_foreground();
      return snapshot.title == title && find(snapshot, "Envoyer") != nullptr;
    });
    EXPECT_TRUE(reached) << "front window: \"" << snapshot.title << "\"";
    return snapshot;
  }

  static test::VirtualDisplay* screen;
  static AccessibilityBus* bus;
  test::TempDir dir;
};

test::VirtualDisplay* AccessibilityLinux::screen = nullptr;
AccessibilityBus* AccessibilityLinux::bus = nullptr;

TEST_F(AccessibilityLinux, SnapshotListsTheControlsWithRolesAndPlaces) {
  FormWindow window(dir.path(), "Formulaire");
  ASSERT_TRUE(window.started());
  const auto snapshot = front(window, "Formulaire");

  EXPECT_TRUE(snapshot.has_password);
  EXPECT_FALSE(snapshot.window.empty());
  // A figure for the record, not a goal: one snapshot of this small window.
  const auto begin = Clock::now();
  const auto again = uia::snapshot_foreground();
  std::printf("[ figure ] snapshot of %zu element(s) in %.1f ms\n", again.elements.size(),
              std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  const struct {
    const char* name;
    const char* role;
    const char* place;
  } expected[] = {{"Nom", "champ", "name_at"}, {"J'accepte", "case à cocher", "accept_at"}, {"Envoyer", "bouton", "send_at"}};
  for (const auto& e : expected) {
    const auto* element = find(snapshot, e.name);
    ASSERT_NE(element, nullptr) << e.name;
    EXPECT_EQ(element->role, e.role) << e.name;
    ASSERT_TRUE(element->rect.has_value()) << e.name;
    EXPECT_EQ(*element->rect, window.place(e.place)) << e.name;
  }
  EXPECT_EQ(find(snapshot, "Nom")->value, "");
  // The password box is neither listed nor read.
  EXPECT_EQ(find(snapshot, "Entrée"), nullptr);
  for (const auto& e : snapshot.elements) EXPECT_EQ(e.value.find("hunter2"), std::string::npos);
}

TEST_F(AccessibilityLinux, AfterConsentTheStepsFillToggleAndPress) {
  FormWindow window(dir.path(), "Formulaire");
  ASSERT_TRUE(window.started());
  const auto snapshot = front(window, "Formulaire");
  const auto* name = find(snapshot, "Nom");
  const auto* accept = find(snapshot, "J'accepte");
  const auto* send = find(snapshot, "Envoyer");
  ASSERT_TRUE(name && accept && send);

  std::vector<std::string> bubble;
  agent::FormServices services = agent::form_services().defaults();
  services.show = [&bubble](const std::string& text, const std::optional<std::string>&) { bubble.push_back(text); };
  services.await_yes = [] { return true; };
  util::Installed<agent::FormServices> wired(agent::form_services(), services);
  agent::fill_form({agent::form_action::Fill{name->id, "Dupont"}, agent::form_action::Click{accept->id},
                    agent::form_action::Click{send->id}},
                   snapshot, true, 77, true);

  EXPECT_TRUE(wait_for([&] {
    const auto s = window.state();
    return s.count("clicks") && s.at("name") == "Dupont" && s.at("accept") == "1" && s.at("clicks") == "1";
  })) << test::read_file(dir.path() / "Formulaire.state");
  ASSERT_FALSE(bubble.empty());
  EXPECT_EQ(bubble.back(), i18n::pick("C'est fait : j'ai rempli 1 champ, cliqué sur « J'accepte », « Envoyer ».",
                                      "Done: filled in 1 field, clicked \"J'accepte\", \"Envoyer\"."));
  EXPECT_TRUE(agent::form_approved(true, 77));
}

TEST_F(AccessibilityLinux, AnotherWindowInFrontMakesTheStepsRefuse) {
  FormWindow first(dir.path(), "Premier");
  ASSERT_TRUE(first.started());
  const auto snapshot = front(first, "Premier");
  const auto* name = find(snapshot, "Nom");
  const auto* send = find(snapshot, "Envoyer");
  ASSERT_TRUE(name && send);

  FormWindow second(dir.path(), "Second");
  ASSERT_TRUE(second.started());
  const auto other = front(second, "Second");
  EXPECT_NE(other.window, snapshot.window);

  std::vector<std::string> bubble;
  agent::FormServices services = agent::form_services().defaults();
  services.show = [&bubble](const std::string& text, const std::optional<std::string>&) { bubble.push_back(text); };
  services.await_yes = [] { return true; };
  util::Installed<agent::FormServices> wired(agent::form_services(), services);
  agent::fill_form({agent::form_action::Fill{name->id, "Dupont"}, agent::form_action::Click{send->id}}, snapshot,
                   true, 78, false);
  ASSERT_FALSE(bubble.empty());
  EXPECT_NE(bubble.back().find(i18n::pick("une autre fenêtre est passée devant", "another window came to the front")),
            std::string::npos)
      << bubble.back();
  for (const FormWindow* w : {&first, &second}) {
    const auto s = w->state();
    EXPECT_EQ(s.at("name"), "");
    EXPECT_EQ(s.at("clicks"), "0");
  }
}

}  // namespace
}  // namespace velorin
