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
#include "linux/accessibility_session.h"
#include "linux/virtual_display.h"
#include "platform/desktop.h"
#include "support/test_support.h"
#include "uia/snapshot.h"
#include "util/utf.h"
#include "util/wiring.h"

namespace velorin {
namespace {

using Clock = std::chrono::steady_clock;

using test::AccessibilityBus;
using test::FormWindow;
using test::wait_until;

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
    EXPECT_TRUE(wait_until([&] { return window.xid() != 0; })) << title << " never showed";
    uia::UiSnapshot snapshot;
    const bool reached = wait_until([&] {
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

  EXPECT_TRUE(wait_until([&] {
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
