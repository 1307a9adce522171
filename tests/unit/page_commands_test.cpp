// The page commands: strict argument decoding and what each command hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "desk/win/desk_command.h"
#include "desk/win/desk_event.h"
#include "desk/win/prompt.h"
#include "desk/win/services.h"
#include "desk/win/windows.h"
#include "lib/commands.h"
#include "lib/json_args.h"
#include "page_events/page_events.h"
#include "platform/page_front.h"
#include "power.h"
#include "shell_bridge/choice.h"
#include "shell_bridge/desk_events.h"
#include <thread>
#include "support/test_support.h"
#include "support/wait.h"

namespace velorin {
namespace {

using nlohmann::json;

// The accepted rows sit exactly on the int32 limits and the refused ones just past them:
// 2147483647 passes, 2147483648 throws. 12.0 is refused although it is a whole number, because the
// JSON parser stores it as a floating-point value.
TEST(ArgumentDecoding, IntegersAreStrict) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"x": 12})", true},          {R"({"x": -2147483648})", true}, {R"({"x": 2147483647})", true},
      {R"({"x": 2147483648})", false}, {R"({"x": -2147483649})", false}, {R"({"x": 12.5})", false},
      {R"({"x": 12.0})", false},       {R"({"x": "12"})", false},       {R"({"x": null})", false},
      {R"({})", false},                {R"({"x": true})", false},
  };
  for (const auto& [text, accepted] : cases) {
    const lib::Arguments args("place", json::parse(text));
    if (accepted) {
      EXPECT_NO_THROW(args.i32("x")) << text;
    } else {
      EXPECT_THROW(args.i32("x"), lib::ArgumentError) << text;
    }
  }
}

TEST(ArgumentDecoding, TextsNumbersAndPoints) {
  // One object serves all the getters, so each check below differs just in the key and the type it
  // asks for.
  const lib::Arguments args("follow_up", json::parse(R"({"w": 3, "f": 2.5, "t": "a", "n": null,
      "p": [1, -2], "p3": [1, 2, 3], "pf": [10.5, 3], "ps": "x"})"));
  // A whole number is accepted where a float is asked for: 3 reads as 3.0. The reverse does not
  // hold, as the integer test above shows with 12.0.
  EXPECT_EQ(args.f64("w"), 3.0);
  EXPECT_EQ(args.f64("f"), 2.5);
  EXPECT_THROW(args.f64("t"), lib::ArgumentError);
  EXPECT_EQ(args.text("t"), "a");
  EXPECT_THROW(args.text("n"), lib::ArgumentError);
  // For an optional text, null and an absent key mean the same thing. A value that is present but
  // of another type still throws, as `w` does below.
  EXPECT_EQ(args.optional_text("n"), std::nullopt);
  EXPECT_EQ(args.optional_text("missing"), std::nullopt);
  EXPECT_THROW(args.optional_text("w"), lib::ArgumentError);
  EXPECT_EQ(args.optional_point("p"), std::make_pair(1, -2));
  EXPECT_EQ(args.optional_point("n"), std::nullopt);
  // Three ways to miss a point: three elements, a fraction in the first place, and a text instead
  // of an array.
  EXPECT_THROW(args.optional_point("p3"), lib::ArgumentError);
  EXPECT_THROW(args.optional_point("pf"), lib::ArgumentError);
  EXPECT_THROW(args.optional_point("ps"), lib::ArgumentError);
  // The handler below runs just when text() throws, which the EXPECT_THROW on the same key above
  // has already required. The message must name both the argument and the command, so that a
  // page's author can find the bad call.
  try {
    args.text("n");
  } catch (const lib::ArgumentError& error) {
    EXPECT_NE(error.message.find("`n`"), std::string::npos);
    EXPECT_NE(error.message.find("follow_up"), std::string::npos);
  }
}

// Where the bubble shows comes from the page: anything but four whole numbers or null
// rejects the call.
TEST(ArgumentDecoding, Rectangles) {
  const struct {
    const char* value;
    std::optional<std::array<std::int32_t, 4>> rect;  // none: rejected
    // Kept apart from `rect` because an empty rect is also the accepted result of null; this flag
    // alone tells that case from a refusal.
    bool rejected;
  } cases[] = {
      {"[1, 2, 3, 4]", std::array<std::int32_t, 4>{1, 2, 3, 4}, false},
      {"[-5, 0, 0, 0]", std::array<std::int32_t, 4>{-5, 0, 0, 0}, false},
      {"null", std::nullopt, false},
      {"[1, 2, 3]", std::nullopt, true},
      {"[1, 2, 3, 4, 5]", std::nullopt, true},
      {"[1, 2, 3.5, 4]", std::nullopt, true},
      {"[1, 2, 3, 4294967296]", std::nullopt, true},
      {"[1, \"2\", 3, 4]", std::nullopt, true},
      {"[[1], 2, 3, 4]", std::nullopt, true},
      {"{\"x\": 1}", std::nullopt, true},
      {"\"1,2,3,4\"", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // The value is spliced in as raw JSON, so the row "[1, 2, 3]" is decoded from {"r": [1, 2,
    // 3]}.
    const lib::Arguments args("bubble_area", json::parse(std::string(R"({"r": )") + c.value + "}"));
    if (c.rejected) {
      EXPECT_THROW(args.optional_rect("r"), lib::ArgumentError) << c.value;
    } else {
      EXPECT_EQ(args.optional_rect("r"), c.rect) << c.value;
    }
  }
  // An absent key gives the same empty result as an explicit null.
  EXPECT_EQ(lib::Arguments("bubble_area", json::object()).optional_rect("r"), std::nullopt);
}

// The handler posts desk events to the worker queues; the fixture owns them.
class PageCommands : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the handler and the queues are shared by its tests. An event
  // that one test leaves in a queue would be received by the next, hence tests that post events
  // also take them out.
  static void SetUpTestSuite() {
    desk::win::mark_started();
    // The program's own desk event handler behind the one-event threads.
    auto desk = desk::win::services().defaults();
    desk.handle_event = [](const DeskEvent& event) { shell_bridge::handle_desk_event(event); };
    // The defaults are copied, one member is replaced and the whole set is installed, which leaves
    // the other services at their default behaviour.
    desk::win::services().install(desk);
    queues().question = std::make_shared<desk::win::EventQueue>();
    queues().voice = std::make_shared<desk::win::EventQueue>();
    queues().sign_in = std::make_shared<desk::win::EventQueue>();
    // The queues must exist by now: the shared pointers are passed as they stand, and the tests
    // read the same queues through queues().
    desk::win::set_event_workers(queues().question, queues().voice, queues().sign_in);
  }
  struct Queues {
    std::shared_ptr<desk::win::EventQueue> question, voice, sign_in;
  };
  // A function-local static: built on first use and the same instance for all tests of the suite,
  // although each test gets a new fixture object.
  static Queues& queues() {
    static Queues q;
    return q;
  }

  // When `handled` is false the other two fields keep their defaults. When it is true, `ok` tells
  // whether the command accepted the call, and `text` holds the JSON result or the error.
  struct Answer {
    bool handled = false;
    bool ok = false;
    std::string text;
  };
  // Turns the callback-style reply into a blocking call, so a test works the same whether the
  // command answers at once or from a worker. `window` names the page that calls, which decides
  // the outcome for commands such as "ready" and "ui_event".
  static Answer call(const std::string& command, const std::string& arguments, const std::string& window = "overlay") {
    // Shared with the reply callback, so the promise is still alive if a reply comes after the
    // wait below has given up and this function has returned. A second reply to the same call
    // would make set_value throw.
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = promise->get_future();
    platform::app::PageCall page_call{window, command, arguments,
                                      [promise](bool ok, const std::string& text) { promise->set_value({ok, text}); }};
    Answer answer;
    answer.handled = lib::invoke_handler(std::move(page_call));
    if (answer.handled) {
      // A lost reply becomes a test failure after a minute instead of a hang. The answer then
      // returned has `handled` true and `ok` false.
      if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << command << " was never answered";
        return answer;
      }
      const auto [ok, text] = future.get();
      answer.ok = ok;
      answer.text = text;
    }
    return answer;
  }
#ifdef __linux__
  // Counts the threads of this process at this moment: the kernel keeps one entry per thread in
  // that directory.
  static int test_threads() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
      (void)entry;
      ++n;
    }
    return n;
  }
#endif
  // Built anew for each test with its fixture object; the log that a test reads back is found
  // through it.
  test::DataFolders folders;
};

// Submits are interleaved with a login and a voice event, then each queue is read on its own.
// Order is checked within a queue; nothing is promised between queues.
TEST_F(PageCommands, WorkerEventsKeepTheirOrderPerKind) {
  desk::win::post_event(desk_event::Submit{"one"});
  desk::win::post_event(desk_event::Login{"login-email", "a@b.c"});
  desk::win::post_event(desk_event::Submit{"two"});
  desk::win::post_event(desk_event::Voice{});
  desk::win::post_event(desk_event::Submit{"three"});
  std::vector<std::string> questions;
  while (auto event = queues().question->try_receive()) questions.push_back(std::get<desk_event::Submit>(*event).text);
  EXPECT_EQ(questions, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(queues().voice->try_receive());
  EXPECT_EQ(std::get<desk_event::Login>(*queues().sign_in->try_receive()).text, "a@b.c");
  // The one voice event was taken two lines up, so a second one here would mean a duplicate or an
  // event sent to the wrong queue.
  EXPECT_FALSE(queues().voice->try_receive());
}

TEST_F(PageCommands, UnknownNamesAreNotHandled) {
  // The arguments would suit "place", so the capital letter alone makes the difference: command
  // names are matched with their case.
  EXPECT_FALSE(call("Place", R"({"x":1,"y":2})").handled);
  EXPECT_FALSE(call("open_file", "{}").handled);
}

TEST_F(PageCommands, SettingsAnswerAtOnce) {
  // The text is compared whole, so the order of the keys and the "1.0" of the scale are part of
  // what is expected.
  EXPECT_EQ(call("appearance", "{}").text, R"({"corner":null,"placement":"follow","scale":1.0,"size":"medium"})");
  // The menu flag is held off so that the windows flag alone drives the two answers that follow.
  power::set_saver_menu(false);
  power::set_saver_windows(true);
  EXPECT_EQ(call("power_saver", "{}").text, "true");
  power::set_saver_windows(false);
  EXPECT_EQ(call("power_saver", "{}").text, "false");
  const auto language = call("ui_language", "{}").text;
  // Either language may be in force where the test runs. The inner quotes belong to the expected
  // text, since the reply is a JSON string.
  EXPECT_TRUE(language == "\"fr\"" || language == "\"en\"") << language;
}

// The start makes the small windows once the overlay page says it listens: the waiter is
// released by that call, not by the end of its time limit. Another window's page saying
// so does not release it.
TEST_F(PageCommands, TheOverlayPageSayingItListensReleasesItsWaiter) {
  // Forgets any "ready" from an earlier test, which would release the waiter without the call
  // under test.
  page_events::reset();
  EXPECT_TRUE(call("ready", "{}", "prompt").ok);
  // Being called from the overlay is not enough either: another command from that page does not
  // count as its "ready".
  EXPECT_TRUE(call("pointer", "{}").ok);
  EXPECT_FALSE(lib::overlay_ready());
  std::promise<bool> ready;
  auto released = ready.get_future();
  // The limit is far longer than the test takes, so a prompt release can be put down to the call
  // below.
  std::thread waiter([&ready] { ready.set_value(lib::wait_overlay_ready(std::chrono::minutes(5))); });
  // This may run before the thread has started to wait. The result must still be true, so
  // readiness has to be remembered, not just signalled.
  EXPECT_TRUE(call("ready", "{}").ok);
  EXPECT_TRUE(released.get());
  // Destroying a thread object that has not been joined ends the program.
  waiter.join();
  EXPECT_TRUE(lib::overlay_ready());
  page_events::reset();
}

// `handled` true with `ok` false is the mark of a known command whose arguments were refused, as
// opposed to an unknown name.
TEST_F(PageCommands, BadArgumentsRejectTheCall) {
  const auto place = call("place", R"({"x":12.5,"y":3})");
  EXPECT_TRUE(place.handled);
  EXPECT_FALSE(place.ok);
  EXPECT_FALSE(call("follow_up", R"({"at":[1,2,3]})").ok);
  // The height is missing here; the next call has all four numbers but a `shown` of two instead of
  // four.
  EXPECT_FALSE(call("bubble_area", R"({"x":1,"y":2,"width":3})").ok);
  EXPECT_FALSE(call("bubble_area", R"({"x":1,"y":2,"width":3,"height":4,"shown":[1,2]})").ok);
  EXPECT_TRUE(call("bubble_area", R"({"x":1,"y":2,"width":3,"height":4,"shown":[1,2,3,4]})").ok);
  // `shown` may be left out, and an area of zero size is accepted.
  EXPECT_TRUE(call("bubble_area", R"({"x":0,"y":0,"width":0,"height":0})").ok);
  EXPECT_FALSE(call("monitor_at", R"({"x":"1","y":2})").ok);
  EXPECT_TRUE(call("monitor_at", R"({"x":1,"y":2})").ok);
}

// A page's call comes in through the front, which bounds it before anything reads it:
// the program's handler never sees one too large or too deep (it reads arguments
// recursively), and the page is answered under the call's id.
TEST_F(PageCommands, DeeplyNestedOrHugeArgumentsAreRefusedUnread) {
  using platform::front::Handle;
  // A window system that does nothing and reports success. Designated initialisers must follow the
  // order in which Backend declares its members.
  platform::front::Backend quiet{
      .wake = [] { return true; },
      .create = [](const platform::app::WindowSettings&) -> util::Result<Handle> { return Handle{1}; },
      .native = [](Handle window) { return window; },
      .show = [](Handle) {},
      .hide = [](Handle) {},
      .show_topmost = [](Handle) {},
      .focus = [](Handle) {},
      .is_visible = [](Handle) { return true; },
      .move = [](Handle, std::int32_t, std::int32_t) {},
      .resize = [](Handle, std::int32_t, std::int32_t) {},
      .rect = [](Handle) { return std::optional<platform::app::Rect>(); },
      .ignore_cursor = [](Handle, bool) {},
      .visible_area = [](Handle, const std::optional<std::vector<platform::app::Rect>>&) {},
      .desk_style = [](Handle) { return util::Result<void>(); },
      .allow_activation = [](Handle) {},
      .pages_hosted = [] { return true; },
      .deliver = [](Handle, const std::string&) { return true; },
  };
  // Counts the calls that get past the front. The handler holds it by reference, so the front has
  // to be stopped before this function ends.
  int handled = 0;
  platform::front::start(std::move(quiet), [&handled](platform::app::PageCall call) {
    ++handled;
    return lib::invoke_handler(std::move(call));
  });
  const std::size_t depth = 200000;
  const std::string deep = R"({"x":1,"y":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  // The padding alone is as long as the limit, so the text around it takes the call over. Unlike
  // `deep`, this one is flat, which separates the size check from the depth check.
  const std::string huge = R"({"x":1,"y":2,"pad":")" + std::string(platform::app::kMaxCallBytes, 'p') + R"("})";
  for (const auto& arguments : {deep, huge}) {
    for (const char* command : {"place", "monitor_at", "ui_event"}) {
      std::vector<std::string> replies;
      platform::front::receive(
          {.window = "overlay", .own_page = true,
           .text = R"({"id":9,"cmd":")" + std::string(command) + R"(","args":)" + arguments + "}"},
          {.reply = [&replies](const std::string& text) { replies.push_back(text); },
           .reject = [&replies](const std::string& text) { replies.push_back("rejected: " + text); }});
      // Read straight after receive() with no wait, so the refusal has to be given before that
      // call returns. An answer through `reject` would carry the "rejected: " prefix and fail to
      // parse as JSON below.
      ASSERT_EQ(replies.size(), 1u) << command;
      const auto reply = json::parse(replies[0]);
      EXPECT_EQ(reply["id"], 9) << command;
      EXPECT_EQ(reply["ok"], false) << command;
      EXPECT_EQ(reply["error"], "call too large or too deeply nested") << command;
    }
  }
  platform::front::stop();
  EXPECT_EQ(handled, 0);
  // Up to the limit the call is read as usual.
  const std::string nested = R"({"x":1,"y":2,"extra":)" + std::string(63, '[') + std::string(63, ']') + "}";
  // 63 arrays inside the outer object make 64 levels. call() goes directly to the command handler,
  // which also shows that an unknown key such as "extra" does not refuse the call.
  EXPECT_TRUE(call("place", nested).ok);
}

TEST_F(PageCommands, AFloodOfMonitorLookupsUsesOneWorkerAndRefusesTheOverflow) {
  constexpr int kCalls = 5000;
  // The callbacks use these locals by reference and may run on another thread, so the test must
  // not finish normally before all answers are in; the mutex guards both counters.
  std::mutex lock;
  std::condition_variable done;
  int answered = 0;
  int refused = 0;
#ifdef __linux__
  // Taken before the first call, as the baseline for the peak measured in the loop.
  const int threads_before = test_threads();
  int most_threads = threads_before;
#endif
  for (int i = 0; i < kCalls; ++i) {
    platform::app::PageCall page_call{"overlay", "monitor_at", R"({"x":1,"y":2})",
                                      [&](bool ok, const std::string& text) {
                                        std::lock_guard<std::mutex> guard(lock);
                                        ++answered;
                                        if (!ok) {
                                          ++refused;
                                          EXPECT_NE(text.find("busy"), std::string::npos) << text;
                                        }
                                        // Notified with the lock still held, so the test cannot
                                        // see the last count, return and destroy `done` while this
                                        // thread is inside notify_all.
                                        done.notify_all();
                                      }};
    // True for a refused call as well: a full queue is reported through the reply, not through the
    // return value.
    ASSERT_TRUE(lib::invoke_handler(std::move(page_call)));
#ifdef __linux__
    most_threads = std::max(most_threads, test_threads());
#endif
  }
#ifdef __linux__
  // The one worker (and whatever the test's own helpers start), never a thread per call.
  EXPECT_LE(most_threads, threads_before + 4);
#endif
  std::unique_lock<std::mutex> guard(lock);
  // The predicate is checked before sleeping, so answers that all came during the loop are not
  // missed.
  ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(60), [&] { return answered == kCalls; }));
  EXPECT_LT(refused, kCalls);  // the queue took some
}

TEST_F(PageCommands, SubmitAndCancelBecomeDeskEvents) {
  // A fresh prompt mode: the last opened prompt's, empty when none opened.
  ASSERT_TRUE(call("ui_event", R"({"kind":"submit","text":"bonjour"})", "prompt").ok);
  // Mode "" is not "question": a sign-in step.
  auto login = queues().sign_in->try_receive();
  // Received without waiting: the event must already be queued when the command's answer arrives.
  ASSERT_TRUE(login);
  EXPECT_EQ(std::get<desk_event::Login>(*login).text, "bonjour");

  ASSERT_TRUE(call("ui_event", R"({"kind":"blur","text":"x"})", "prompt").ok);
  // The blur call succeeds, yet puts nothing in either of these queues.
  EXPECT_FALSE(queues().question->try_receive());
  EXPECT_FALSE(queues().sign_in->try_receive());
}

TEST_F(PageCommands, OnlyTheBarAnswersAndOnlyThePromptSubmits) {
  // A question waits; an answer from the overlay page is ignored, the bar's counts.
  auto waiting = std::async(std::launch::async, [] { return shell_bridge::await_choice(std::chrono::seconds(10)); });
  // Without this wait the feedback below could come before there is a question to answer, and the
  // test would prove nothing.
  ASSERT_TRUE(test::wait_until([] { return shell_bridge::choice_pending(); }));
  // The call itself is answered ok although its event is ignored: the page is not told, and the
  // log is where the refusal shows.
  ASSERT_TRUE(call("ui_event", R"({"kind":"feedback","text":"confirm"})", "overlay").ok);
  // Refused on the spot: no event went out, and the question still waits for its answer.
  EXPECT_TRUE(shell_bridge::choice_pending());
  EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_TRUE(call("ui_event", R"({"kind":"feedback","text":"confirm-always"})", "bar").ok);
  // Blocks until the waiting thread returns. The overlay said "confirm" and the bar
  // "confirm-always", so this value shows whose answer counted.
  EXPECT_EQ(waiting.get(), shell_bridge::Choice::always);

  ASSERT_TRUE(call("ui_event", R"({"kind":"submit","text":"from the bar"})", "bar").ok);
  EXPECT_FALSE(queues().sign_in->try_receive());
  EXPECT_FALSE(queues().question->try_receive());
  const std::string log = test::read_file(folders.local() / "state" / "velorin.log");
  EXPECT_NE(log.find("WARN événement « feedback » ignoré : envoyé par la fenêtre overlay"), std::string::npos);
  EXPECT_NE(log.find("WARN événement « submit » ignoré : envoyé par la fenêtre bar"), std::string::npos);
}

TEST(DeskCommands, ApplyingWithoutWindowsKeepsTheLoopAlive) {
  // Needed here too, since these tests are outside the PageCommands fixture and may run without
  // its setup.
  desk::win::mark_started();
  EXPECT_TRUE(desk::win::apply_command(desk_command::Place{100, 200}));
  EXPECT_EQ(desk::win::overlay_position().x, 100);
  EXPECT_EQ(desk::win::overlay_position().y, 200);
  // Compared with a fresh reading because earlier tests in the same process may have moved the
  // counter. A Bar without content raises it by exactly one.
  const auto before = desk::win::highlight_generation();
  EXPECT_TRUE(desk::win::apply_command(desk_command::Bar{}));
  EXPECT_EQ(desk::win::highlight_generation(), before + 1);
  EXPECT_TRUE(desk::win::apply_command(desk_command::PendingPrompt{"h", "login-code:a@b.c"}));
  EXPECT_EQ(desk::win::pending_prompt().mode, "login-code:a@b.c");
  EXPECT_TRUE(desk::win::apply_command(desk_command::BubbleArea{1, 2, 3, 4}));
  EXPECT_EQ(desk::win::bubble_area().w, 3);
  // A bar or an outline needs its window: their absence is a failure with a reason.
  const auto bar = desk::win::apply_command(desk_command::Bar{desk_command::BarContent{"", {5, 6}, "t"}});
  ASSERT_FALSE(bar);
  EXPECT_TRUE(bar.error() == "bar missing" || bar.error() == "barre absente");
  // The anchor is recorded even though the command failed for want of a window.
  EXPECT_EQ(desk::win::bar_anchor().x, 5);
  EXPECT_FALSE(desk::win::apply_command(desk_command::Highlight{true, 1, 2, 3, 4}));
}

TEST(DeskPlacement, PromptUnderTheGhostKeptInsideItsMonitor) {
  const desk::win::Monitor plain{0, 0, 1920, 1080, 1.0};
  struct Case {
    desk::win::DeskPoint overlay;
    int offset;
    int x, y;
  };
  const Case cases[] = {
      {{1000, 500}, 60, 1250, 940},  // fits as it is
      {{1700, 500}, 60, 1512, 940},  // pulled back from the right edge
      {{1000, 700}, 81, 1250, 1008}, // large ghost: moved up from the bottom
      {{-400, -500}, 42, 8, 8},      // kept 8 units inside the top-left
  };
  for (const auto& c : cases) {
    // The overlay's centre is at (450, 380) in its window, as OverlayCentreLandsUnderTheCursor
    // works out. A prompt 400 wide centred there starts at 1000 + 450 - 200 = 1250, and its top is
    // 500 + 380 + 60 = 940.
    const auto origin = desk::win::prompt_origin(c.overlay, c.offset);
    // Limits come from the monitor less the prompt and a margin of 8: 1920 - 400 - 8 = 1512 across
    // and 1080 - 64 - 8 = 1008 down. The third case would start at 700 + 380 + 81 = 1161, so it is
    // moved up to 1008.
    const auto g = desk::win::ui_window_geometry(plain, origin.x, origin.y, 400, 64);
    EXPECT_EQ(g.x, c.x) << c.overlay.x << "," << c.overlay.y;
    EXPECT_EQ(g.y, c.y) << c.overlay.x << "," << c.overlay.y;
    EXPECT_EQ(g.width, 400u);
    EXPECT_EQ(g.height, 64u);
  }
  const desk::win::Monitor scaled{1920, 0, 2560, 1440, 1.5};
  // The distance from the monitor's origin is scaled, not the origin itself: 1920 + 100 * 1.5 =
  // 2070.
  const auto g = desk::win::ui_window_geometry(scaled, 1920 + 100, 100, 400, 64);
  EXPECT_EQ(g.width, 600u);
  EXPECT_EQ(g.height, 96u);
  EXPECT_EQ(g.x, 1920 + 150);
  EXPECT_EQ(g.y, 150);
}

TEST(DeskPlacement, OutlineGrowsBySixUnitsWithTheCentreMonitorsScale) {
  const desk::win::Monitor scaled{0, 0, 2560, 1440, 1.5};
  const auto r = desk::win::outline_geometry(scaled, 100, 100, 7, 20);
  EXPECT_EQ(r.width, 29u);   // (7 + 12) * 1.5 = 28.5, rounded like every physical length
  EXPECT_EQ(r.height, 48u);  // (20 + 12) * 1.5
  EXPECT_EQ(r.x, 141);       // (100 - 6) * 1.5
  EXPECT_EQ(r.y, 141);
  // -20 + 12 is still negative. The width is unsigned, so it has to stop at 0 rather than wrap to
  // a huge value.
  EXPECT_EQ(desk::win::outline_geometry(scaled, 0, 0, -20, -13).width, 0u);
}

TEST(DeskPlacement, OutlinesFromTheModelStayOnTheirMonitor) {
  // The desk width is 2560 / 1.5 = 1706.67, rounded to 1707, which puts the right edge at 1920 +
  // 1707 = 3627.
  const desk::win::Monitor second{1920, 0, 2560, 1440, 1.5};  // desk 1920..3627 x 0..960
  const struct {
    desk::win::DeskRect in, out;
  } cases[] = {
      {{2000, 100, 50, 40}, {2000, 100, 50, 40}},            // on the monitor: unchanged
      {{3600, 900, 500, 500}, {3600, 900, 27, 60}},           // cut at the right and bottom edges
      {{1800, -100, 300, 200}, {1920, 0, 180, 100}},          // cut at the left and top edges
      {{-2000000000, 5, 100, 10}, {1920, 5, 0, 10}},          // far beside it: nothing left across
      {{-2000000000, 5, 2147483647, 10}, {1920, 5, 1707, 10}},  // spanning it: the whole width
      {{2000, 100, -30, 40}, {2000, 100, 0, 40}},             // a negative size is empty
  };
  for (const auto& c : cases) {
    // Edges are clamped, not the size alone: {1800, 300} ends at 2100, so from 1920 on 180 remain.
    // In the spanning case the right edge is -2000000000 + 2147483647 = 147483647, far past 3627,
    // which leaves the full 1707.
    const auto r = desk::win::clamp_to_monitor(second, c.in);
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.w, c.out.w) << c.in.x << "," << c.in.w;
    EXPECT_EQ(r.h, c.out.h) << c.in.y << "," << c.in.h;
  }
}

TEST(DeskPlacement, OverlayCentreLandsUnderTheCursor) {
  const desk::win::Monitor scaled{0, 0, 2880, 1620, 1.5};
  const auto desk = desk::win::physical_to_desk(scaled, 1500, 900);
  // 1500 / 1.5 = 1000 in desk units, less the centre's 450, gives 550; likewise 900 / 1.5 - 380 =
  // 220.
  EXPECT_EQ(desk.x - desk::win::kOverlayCentreX, 550);
  EXPECT_EQ(desk.y - desk::win::kOverlayCentreY, 220);
  const desk::win::Monitor second{1920, 0, 1920, 1080, 1.0};
  const auto other = desk::win::physical_to_desk(second, 2000, 100);
  EXPECT_EQ(other.x - desk::win::kOverlayCentreX, 1550);
  // A negative result is kept: with the cursor near the top, the overlay's corner lies above the
  // monitor.
  EXPECT_EQ(other.y - desk::win::kOverlayCentreY, -280);
  // monitor_at: desk size rounds halves away from zero.
  const desk::win::Monitor retina{1920, 0, 2561, 1441, 2.0};
  // 2561 / 2 = 1280.5 becomes 1281, and 1441 / 2 = 720.5 becomes 721. Rounding halves to even
  // would give 1280 and 720.
  EXPECT_EQ(retina.desk_width(), 1281);
  EXPECT_EQ(retina.desk_height(), 721);
}

}  // namespace
}  // namespace velorin
