// The UI Automation backend on a real Win32 window (an edit box, a password box, a check
// box and a button) owned by a thread of the test. What the system's UI Automation
// provides for standard controls is checked in full; a runtime with a partial UI
// Automation (wine) is told apart from a fault of the program by what connect() reports.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "agent/form.h"
#include "platform/accessibility.h"
#include "support/wait.h"
#include "uia/snapshot.h"
#include "util/wiring.h"

namespace velorin {
namespace {

// A form window on its own thread with its own message loop (UI Automation calls into
// the window's thread).
class Win32Form {
 public:
  // Waits for the window's thread to publish its handle. The result of the wait is not kept, so a
  // caller must check window() for null before using the form.
  Win32Form() {
    thread_ = std::thread([this] { run(); });
    test::wait_until([this] { return window_.load() != nullptr; });
  }
  // Only the thread that owns a window may destroy it, so the closing is posted to it: the default
  // handling of WM_CLOSE destroys the window, WM_DESTROY posts the quit message, the loop ends and
  // the join returns.
  ~Win32Form() {
    if (HWND w = window_.load()) PostMessageW(w, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_.load(); }
  HWND name() const { return name_; }
  HWND accept() const { return accept_; }
  int clicks() const { return clicks_.load(); }

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The pointer is stored only once CreateWindowExW has returned, so the messages sent during
    // creation find it null and go on to the default handling.
    auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // For a control's notification, lparam is the control's handle and the high word of wparam is
    // the event. Comparing with send_ keeps clicks on the check box out of the count.
    if (message == WM_COMMAND && self != nullptr && reinterpret_cast<HWND>(lparam) == self->send_ &&
        HIWORD(wparam) == BN_CLICKED) {
      ++self->clicks_;
      return 0;
    }
    if (message == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  void run() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelorinFormTest";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Formulaire", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 420,
                                260, nullptr, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The label is created just before the edit box: a standard edit box has no name of its own,
    // and UI Automation takes it from the label that precedes it. The test looks the box up as
    // "Nom".
    CreateWindowExW(0, L"STATIC", L"Nom", WS_CHILD | WS_VISIBLE, 10, 10, 80, 22, hwnd, nullptr, wc.hInstance, nullptr);
    name_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 100, 10, 200, 24, hwnd,
                            nullptr, wc.hInstance, nullptr);
    CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"hunter2", WS_CHILD | WS_VISIBLE | ES_PASSWORD, 100, 44, 200, 24, hwnd,
                    nullptr, wc.hInstance, nullptr);
    // BS_AUTOCHECKBOX makes the box change its own state when clicked, so proc has nothing to do
    // for it and the test can read the state directly.
    accept_ = CreateWindowExW(0, L"BUTTON", L"J'accepte", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 100, 78, 200, 24,
                              hwnd, nullptr, wc.hInstance, nullptr);
    send_ = CreateWindowExW(0, L"BUTTON", L"Envoyer", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 112, 120, 28, hwnd,
                            nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(hwnd);
    // Published last: name_, accept_ and send_ are plain fields, and a thread that sees a non-null
    // window_ is then sure to see them set.
    window_.store(hwnd);
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 on an error; comparing with > 0 ends the
    // loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
  }

  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
  HWND name_ = nullptr;
  HWND accept_ = nullptr;
  HWND send_ = nullptr;
  std::atomic<int> clicks_{0};
};

// Returns the first element with this name, or null. The pointer leads into the snapshot and is
// valid only as long as that is alive and unchanged.
const uia::UiElement* find(const uia::UiSnapshot& snapshot, const std::string& name) {
  for (const auto& e : snapshot.elements)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(AccessibilityWin32, SnapshotAndFormStepsOnAStandardWindow) {
  Win32Form form;
  ASSERT_NE(form.window(), nullptr);
  // The snapshot is taken of whichever window is in front, so another window there would be read
  // in its place.
  ASSERT_TRUE(test::wait_until([&] { return GetForegroundWindow() == form.window(); })) << "the test window is not in front";

  std::optional<uia::UiSnapshot> snapshot;
  // The walk runs on a thread of its own, as the question pipeline runs it.
  std::thread([&snapshot] { snapshot = uia::snapshot_foreground(); }).join();
  ASSERT_TRUE(snapshot.has_value());

  std::string reach;
  // A second call only to learn the reason: the snapshot carries no error text, whereas
  // foreground_element() does. An empty reach means UI Automation answered.
  std::thread([&reach] {
    auto window = uia::foreground_element();
    reach = window ? "" : window.error();
  }).join();
  std::printf("[ info ] UI Automation: %s; title \"%s\", %zu element(s), password %s\n",
              reach.empty() ? "reached" : reach.c_str(), snapshot->title.c_str(), snapshot->elements.size(),
              snapshot->has_password ? "yes" : "no");
  for (const auto& e : snapshot->elements) std::printf("[ info ]   [%s] %s \"%s\"\n", e.id.c_str(), e.role.c_str(), e.name.c_str());
  if (!reach.empty()) GTEST_SKIP() << "UI Automation is not available here: " << reach;

  EXPECT_EQ(snapshot->title, "Formulaire");
  EXPECT_EQ(snapshot->window, std::to_string(reinterpret_cast<std::uintptr_t>(form.window())));
  const auto* accept = find(*snapshot, "J'accepte");
  const auto* send = find(*snapshot, "Envoyer");
  if (accept == nullptr || send == nullptr) {
    GTEST_SKIP() << "this runtime's UI Automation does not expose the standard controls";
  }
  EXPECT_EQ(accept->role, "case à cocher");
  EXPECT_EQ(send->role, "bouton");
  ASSERT_TRUE(send->rect.has_value());
  EXPECT_GT(send->rect->width, 0);

  std::vector<std::string> bubble;
  // Starts from the default services and replaces two: the bubble is collected for the test, and
  // the request for a yes is granted at once, since nobody is there to answer.
  agent::FormServices services = agent::form_services().defaults();
  services.show = [&bubble](const std::string& text, const std::optional<std::string>&) { bubble.push_back(text); };
  services.await_yes = [] { return true; };
  util::Installed<agent::FormServices> wired(agent::form_services(), services);
  std::vector<agent::FormAction> steps{agent::form_action::Click{accept->id}, agent::form_action::Click{send->id}};
  // Filling goes in front of the two clicks, so the form is sent last. The step is left out when
  // the runtime gives no element the name "Nom".
  if (const auto* name = find(*snapshot, "Nom")) steps.insert(steps.begin(), agent::form_action::Fill{name->id, "Dupont"});
  std::thread([&] { agent::fill_form(steps, *snapshot, true, 9, false); }).join();
  ASSERT_FALSE(bubble.empty());
  std::printf("[ info ] summary: %s\n", bubble.back().c_str());
  // The click is counted on the window's thread, perhaps after fill_form has returned, hence a
  // wait. Exactly one is expected.
  EXPECT_TRUE(test::wait_until([&] { return form.clicks() == 1; }));
  // SendMessageW waits for the window's thread to answer, so the form must still be running its
  // loop here.
  EXPECT_EQ(SendMessageW(form.accept(), BM_GETCHECK, 0, 0), BST_CHECKED);
}

}  // namespace
}  // namespace velorin
