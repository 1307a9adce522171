/*
 * Watches the screen while the user follows the guide's instructions and asks the brain for the
 * next step once a change has settled. start_watch takes a new generation number and spawns
 * watch_loop, which compares the file sizes of successive screenshots: a change sets pending, and
 * the first steady look after it runs a step. A watcher stops when the guide is off, its
 * generation is no longer the current one, a capture fails or the screen has been quiet too long.
 * Captures, questions, waits and the clock go through WatchServices.
 */
#include "guide.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>

#include "brain/conversations.h"
#include "log.h"
#include "uia/snapshot.h"
#include "util/text.h"
#include "util/threads.h"

namespace velorin::guide {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kFirstWait{8};
constexpr seconds kBetweenLooks{3};
constexpr seconds kAfterStep{8};
// Counted from the last detected change, or from the end of kFirstWait when there has been none.
constexpr seconds kQuietEnd{300};
constexpr double kChangeThreshold = 0.03;

// The screen changed when the screenshot's size moved by more than 3 %.
bool changed(std::uint64_t previous, std::uint64_t size) {
  const double before = static_cast<double>(previous);
  const double diff = std::fabs(static_cast<double>(size) - before);
  // From 200000 bytes, 207000 is a change (3.5 %) and 205000 is not (2.5 %). The floor of 1 avoids
  // dividing by zero when the previous size was 0; any nonzero size then counts as a change.
  return diff / std::max(before, 1.0) > kChangeThreshold;
}

std::string seconds_text(std::chrono::steady_clock::duration elapsed) {
  return util::fixed_decimals(std::chrono::duration<double>(elapsed).count(), 1);
}

void remove_all(std::string& text, const std::string& marker) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
}

// watch_again leaves pending set for the next baseline to judge, shown clears it so that a new
// change is needed, and stop ends the watcher.
enum class StepEnd { watch_again, shown, stop };

// Each look is a file of its own: once compared (and sent, for a step) it is no longer
// needed, and a watch of several minutes would otherwise leave a picture every 3 s.
struct TakenLook {
  Look look;
  std::uint64_t size = 0;
  TakenLook(Look taken, std::uint64_t bytes) : look(std::move(taken)), size(bytes) {}
  // Not copyable because the destructor deletes the file: a second owner would remove the picture
  // while the first still uses it.
  TakenLook(const TakenLook&) = delete;
  TakenLook& operator=(const TakenLook&) = delete;
  ~TakenLook() {
    if (look.jpeg.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(look.jpeg, ignored);
  }
};

}  // namespace

// step looks for the literal markers [FIN] and [RIEN] in the answer, so their spelling here and
// there must stay the same.
const char* const kGuideQuestion =
    "[mode guide] l'utilisateur est en train de suivre tes indications. voici une nouvelle capture prise juste "
    "après un changement à l'écran. en une ou deux phrases : dis ce qui vient de se passer (par exemple « super, "
    "c'est envoyé », mais dans la langue des questions de l'utilisateur) puis l'étape suivante, en pointant "
    "l'élément concerné. si l'objectif est atteint ou a clairement échoué, dis-le et termine par [FIN]. si le "
    "changement n'a aucun rapport avec la tâche ou ne demande aucun commentaire, réponds uniquement [RIEN].";
// Stands in for the long instruction when the conversation is chosen and when the exchange is
// recorded.
const char* const kStepQuestion = "(suite du guidage)";

// Without the program's question counter, the watcher keeps one of its own.
namespace {
std::atomic<std::uint64_t> own_generation{0};
}  // namespace

std::uint64_t WatchServices::default_generation() { return own_generation.load(); }
std::uint64_t WatchServices::default_bump_generation() { return ++own_generation; }
// With this default the watcher logs the error and ends at its first look.
util::Result<Look> WatchServices::default_capture() { return util::fail("capture d'écran indisponible"); }
// Without the caller's own test, at least the window's controls and title are looked at.
bool WatchServices::default_password_screen(const Look&) {
  return uia::password_screen(uia::snapshot_foreground(), "");
}
void WatchServices::default_show(const brain::PointedAnswer& answer, const Look&) { log::info("guide : " + answer.text); }
std::uint64_t WatchServices::default_file_size(const std::filesystem::path& file) {
  std::error_code error;
  // A file that cannot be measured reports 0 instead of throwing.
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}
std::pair<std::uint64_t, std::string> WatchServices::default_conversation(const std::string& question) {
  return brain::current_conversation(question);
}
util::Result<std::string> WatchServices::default_ask(const std::string& question, const Look& look,
                                                     const std::pair<std::uint64_t, std::string>& conversation) {
  const brain::Screenshot shot{look.jpeg, look.width, look.height};
  auto answer = brain::ask(question, shot, conversation, [](const std::string&) {});
  if (!answer.ok()) return std::move(answer).failure();
  return std::move(answer).value();
}
void WatchServices::default_record(std::uint64_t id, const std::string& question, const std::string& answer) {
  brain::record_exchange(id, question, answer);
}
std::string WatchServices::default_brain_name() { return brain::brain_name(); }
void WatchServices::default_sleep(milliseconds duration) { std::this_thread::sleep_for(duration); }
void WatchServices::default_spawn(std::function<void()> body) { util::spawn("guide_watch", std::move(body)); }

util::Wired<WatchServices>& services() {
  // Allocated once and not freed, so it stays valid for threads still running at exit.
  static auto* slot = new util::Wired<WatchServices>(WatchServices{});
  return *slot;
}

void start_watch() {
  // The watcher works on its own copy, so services installed later do not affect a watch already
  // under way.
  WatchServices current = services().get();
  if (!current.guide_on()) return;
  // Bumping the counter also retires the previous watcher, whose number no longer matches.
  const std::uint64_t generation = current.bump_generation();
  // Copied out first because the next statement moves current into the closure, which would leave
  // its spawn member moved-from.
  auto spawn = current.spawn;
  spawn([current = std::move(current), generation] { watch_loop(current, generation); });
}

void watch_loop(const WatchServices& s, std::uint64_t generation) {
  const auto guide_on = [&] { return s.guide_on(); };
  const auto current = [&] { return s.generation() == generation; };

  s.sleep(kFirstWait);
  auto last_change = s.now();
  if (!guide_on()) return;
  const auto recent = [&] { return s.now() - last_change < kQuietEnd; };
  bool pending = false;
  std::uint64_t previous = 0;
  std::uint64_t step_size = 0;  // size of the screenshot that started the last step

  // One look: the screenshot and its size, or nothing when the watcher must stop. The
  // picture is removed when the look goes out of scope.
  const auto look = [&]() -> std::unique_ptr<TakenLook> {
    // The tests run on both sides of the wait because the guide may be switched off or a newer
    // generation begin during those 3 s. Every caller treats a null look as the end of the watch.
    if (!current() || !recent()) return nullptr;
    s.sleep(kBetweenLooks);
    if (!guide_on() || !current()) return nullptr;
    auto shot = s.capture();
    if (!shot) {
      log::error("mode guide interrompu : " + shot.error());
      return nullptr;
    }
    // Measured before the next line moves the look, and its path, away.
    const std::uint64_t size = s.file_size(shot->jpeg);
    return std::make_unique<TakenLook>(std::move(*shot), size);
  };

  const auto step = [&](const Look& shot) -> StepEnd {
    const auto start = s.now();
    if (s.password_screen(shot)) {
      // The same rule as for a question: a password on screen keeps the screenshot here.
      std::error_code ignored;
      // The look's owner tries to remove the file again later; the missing file is harmless there
      // since errors are ignored.
      std::filesystem::remove(shot.jpeg, ignored);
      log::info("capture gardée sur la machine : mot de passe à l'écran");
      return StepEnd::watch_again;
    }
    // Taken once, before the possibly long ask, and used again for the record, so question and
    // answer land in the same conversation even if another becomes current meanwhile.
    const auto conversation = s.conversation(kStepQuestion);
    auto answer = s.ask(kGuideQuestion, shot, conversation);
    if (!answer) {
      log::warn("guide : étape en échec après " + seconds_text(s.now() - start) + " s : " + answer.error());
      return StepEnd::watch_again;
    }
    std::string text = std::move(*answer);
    // The marker anywhere in the answer discards all of it: nothing is recorded or shown.
    if (text.find("[RIEN]") != std::string::npos) {
      log::info("guide : étape via " + s.brain_name() + ", rien à dire, " + seconds_text(s.now() - start) + " s");
      return StepEnd::watch_again;
    }
    // Must be read before the markers are removed, since the text afterwards no longer tells
    // whether the guide is finished.
    const bool finished = text.find("[FIN]") != std::string::npos;
    remove_all(text, "[FIN]");
    const brain::PointedAnswer pointed = brain::parse_point(text);
    s.record(conversation.first, kStepQuestion, pointed.text);
    log::info("guide : étape via " + s.brain_name() + ", réponse" + (finished ? " (fin)" : "") + ", " +
              seconds_text(s.now() - start) + " s");
    if (!guide_on() || !current()) return StepEnd::stop;  // recorded, but a newer question owns the bubble
    s.show(pointed, shot);
    if (finished) return StepEnd::stop;
    // Gives the user time to act; with the wait inside look, the new baseline comes at least 11 s
    // after the answer is shown.
    s.sleep(kAfterStep);
    return StepEnd::shown;
  };

  for (;;) {
    // Baseline look.
    auto base = look();
    if (!base) return;
    // Still set here only after a step that ended in watch_again. If the screen has moved since
    // that step's picture, the next steady look asks again; if not, the flag is dropped so that
    // the same screen is not asked about twice.
    if (pending) {
      if (changed(step_size, base->size)) {
        last_change = s.now();
      } else {
        pending = false;
      }
    }
    previous = base->size;
    // Deletes the baseline picture now, as only its size is needed from here on.
    base.reset();
    if (!guide_on()) return;

    // Following looks, until a step sends the watcher back to a baseline.
    for (;;) {
      auto next = look();
      if (!next) return;
      const std::uint64_t size = next->size;
      // Two similar looks in a row mean the screen has settled. Sizes 200000, 230000, 231000: the
      // second sets pending (15 %), the third differs by 0.4 % and starts the step.
      if (changed(previous, size)) {
        last_change = s.now();
        pending = true;
      } else if (pending) {
        if (!guide_on() || !current()) return;
        step_size = size;
        const StepEnd end = step(next->look);
        if (end == StepEnd::stop) return;
        if (end == StepEnd::shown) pending = false;
        // Leaves the inner loop only; the picture goes with next, and the outer loop takes a fresh
        // baseline.
        break;
      }
      // Each look is compared with the one before it, not with the baseline, so a slow drift under
      // 3 % per look does not count as a change.
      previous = size;
      if (!guide_on()) return;
    }
  }
}

}  // namespace velorin::guide
