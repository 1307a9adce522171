/*
 * Runs the local claude program once for a question and turns its event stream into an answer.
 * ask_claude_cli() starts the child, writes one JSON line to its input, then reads output lines
 * until a result line, the end of the output, an error or the deadline. Three threads take part:
 * the caller reads the output, a second drains the error output, and the watchdog kills the child
 * at the deadline. A way out that asks whether the watchdog fired must stop it first, and once the
 * error reader runs it must be joined.
 */
#include "brain/claude_cli.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "i18n/i18n.h"
#include "log.h"
#include "platform/env.h"
#include "platform/process.h"
#include "http/http_agent.h"
#include "util/text.h"
#include "util/utf.h"

namespace velorin::brain {
namespace {

using json = nlohmann::json;

// The contract with the model: short answers for the bubble, and the pointing
// tag that the rest of the program reads. Every line ends with CR LF.
constexpr const char* kSystemPrompt =
    "tu es le velorin, un petit compagnon IA qui flotte à côté du curseur de l'utilisateur sur son ordinateur (linux ou windows, comme indiqué avec la question). quand sa question concerne l'écran, une capture est jointe et tu vois son écran ; sinon il n'y a pas de capture : ne prétends pas voir l'écran et ne pointe rien. ta réponse s'affiche dans une bulle à côté de toi, donc :\r\n"
    "- réponds dans la langue de la question de l'utilisateur (en français s'il écrit en français, en anglais s'il écrit en anglais, etc.), en phrases courtes, sur un ton chaleureux et direct : deux ou trois phrases d'habitude, jusqu'à six quand on te demande une explication. ne parle jamais de ta bulle ni de la longueur de ta réponse.\r\n"
    "- pas de markdown, pas de listes, pas de blocs de code. décris ce qu'il faut faire au lieu de recopier du code.\r\n"
    "- si la question concerne l'écran, parle précisément de ce que tu vois. sinon réponds directement.\r\n"
    "- un petit velorin blanc (toi) et sa bulle peuvent apparaître sur la capture : ignore-les.\r\n"
    "- ne termine pas par une question fermée du genre \"tu veux que je t'explique ?\".\r\n"
    "\r\n"
    "pointage :\r\n"
    "tu peux voler jusqu'à un élément de l'écran pour le montrer. fais-le dès que ça aide : un bouton, un menu, une zone précise. ne le fais pas pour une question de culture générale ou sans rapport avec l'écran. quand une capture est jointe et que l'élément visé y est visible, préfère le POINTER et l'encadrer plutôt que décrire de loin où il se trouve : c'est plus utile de le montrer.\r\n"
    "pour pointer, ajoute à la toute fin de ta réponse une balise [POINT:x,y,l,h:libellé], où x,y est le centre de l'élément et l,h sa largeur et sa hauteur, en pixels entiers dans la capture (dont les dimensions sont indiquées), origine en haut à gauche, et libellé un nom court de un à trois mots. l'élément sera encadré à l'écran : donne une boîte qui l'entoure juste. si tu ne connais pas sa taille, [POINT:x,y:libellé] suffit.\r\n"
    "si pointer n'aide pas, ajoute [POINT:none].\r\n"
    "\r\n"
    "exemples :\r\n"
    "- \"comment j'ouvre les paramètres wifi ?\" (sous linux) -> \"clique sur le coin en haut à droite de l'écran, là où il y a les icônes réseau et son, puis sur wi-fi. [POINT:1220,12,90,24:menu système]\"\r\n"
    "- \"c'est quoi le html ?\" -> \"c'est le squelette de toutes les pages web : il décrit les titres, les paragraphes et les liens que le navigateur affiche. [POINT:none]\"\r\n"
    ;

json text_block(const std::string& text) { return {{"text", text}, {"type", "text"}}; }

bool is_blank(std::string_view text) { return util::trim_unicode(text).empty(); }

// Ends the child when the time is up, unless the run finished first.
class Watchdog {
 public:
  // The thread starts in the initialiser list and uses the mutex, the condition and the flags at
  // once, which works because thread_ is declared last and so built last. The child is held by
  // reference and must outlive this object.
  Watchdog(platform::Child& child, std::chrono::steady_clock::time_point deadline)
      : thread_([this, &child, deadline] {
          std::unique_lock lock(mutex_);
          // The predicate covers a stop() that came before the wait began as well as spurious
          // wake-ups; false means the deadline passed with done_ still unset.
          if (!cv_.wait_until(lock, deadline, [this] { return done_; })) {
            fired_ = true;
            child.kill();
          }
        }) {}
  ~Watchdog() { stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  // Can be called more than once: a later call finds nothing to join, so the destructor may follow
  // an explicit stop. The mutex is released before the join, since the thread needs it to leave
  // its wait. Once this returns, the thread no longer touches the child and fired() is final.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// What is kept of the child's output: a line of its event stream (an answer is a
// few kilobytes), and its error output (only the start is ever shown).
constexpr std::size_t kMaxLineBytes = 4u << 20;
constexpr std::size_t kMaxErrorBytes = 64u << 10;
// The most of an error text that reaches the bubble, in characters.
constexpr std::size_t kMaxErrorChars = 400;

Answer failure(std::string text) {
  if (util::count_chars(text) > kMaxErrorChars) text = util::take_chars(text, kMaxErrorChars) + "…";
  return util::fail(std::move(text));
}

// What claude said when it failed (its error output, its error result, a read error)
// goes to the bubble as it said it, and to the log.
Answer failed(const std::string& detail) {
  Answer answer = failure(detail);
  log::warn("claude -p en échec : " + answer.error());
  return answer;
}

std::string timeout_text() {
  return i18n::pick("claude met trop de temps à répondre : réessaie", "claude is taking too long to answer: try again");
}

}  // namespace

std::string claude_system_prompt() { return kSystemPrompt; }

// Builds the single user message: the picture and its pixel size, or a note that there is none,
// then the past exchanges, and the question last. dump() escapes line feeds inside the texts, so
// the one added at the end is the only one and marks the end of the message.
std::string claude_input_line(const std::string& question, const std::optional<ClaudeScreenshot>& screenshot,
                              const std::vector<Exchange>& history) {
  json content = json::array();
  if (screenshot) {
    content.push_back({{"source", {{"data", screenshot->base64}, {"media_type", "image/jpeg"}, {"type", "base64"}}},
                       {"type", "image"}});
    content.push_back(text_block("capture de l'écran : " + std::to_string(screenshot->width) + "x" +
                                 std::to_string(screenshot->height) + " pixels"));
  } else {
    content.push_back(text_block(
        "pas de capture pour cette question : tu ne vois pas l'écran. réponds sans le décrire, et termine par "
        "[POINT:none]."));
  }
  if (!history.empty()) {
    std::string text = "échanges précédents :\n";
    for (const auto& e : history) text += "utilisateur : " + e.question + "\nvelorin : " + e.answer + "\n";
    content.push_back(text_block(text));
  }
  content.push_back(text_block(question));
  const json line = {{"message", {{"content", content}, {"role", "user"}}}, {"type", "user"}};
  return line.dump() + "\n";
}

// These must agree with the rest of the code: the stream-json formats with claude_input_line() and
// the line reading in ask_claude_cli(), and --include-partial-messages with the stream_event lines
// that feed the partial text.
std::vector<std::string> claude_arguments() {
  return {"-p",
          "--input-format",
          "stream-json",
          "--output-format",
          "stream-json",
          "--verbose",
          "--include-partial-messages",
          "--model",
          "sonnet",
          "--system-prompt",
          kSystemPrompt,
          "--tools",
          "",
          "--setting-sources",
          "",
          "--strict-mcp-config",
          "--no-session-persistence"};
}

std::filesystem::path claude_program() {
#ifdef _WIN32
  const auto home = platform::env_var("USERPROFILE");
  const auto candidate = (home ? util::path_from_utf8(*home) : std::filesystem::path()) / ".local/bin/claude.exe";
#else
  auto home = platform::env_var("USERPROFILE");
  if (!home) home = platform::env_var("HOME");
  const auto candidate = (home ? util::path_from_utf8(*home) : std::filesystem::path()) / ".local/bin/claude";
#endif
  std::error_code ec;
  (void)std::filesystem::status(candidate, ec);
  if (!ec && std::filesystem::exists(candidate, ec)) return candidate;
  return "claude";
}

Answer ask_claude_cli(const std::string& question, const std::optional<ClaudeScreenshot>& screenshot,
                      const std::vector<Exchange>& history, const PartialCallback& partial) {
  const std::string input = claude_input_line(question, screenshot, history);
  platform::ChildSettings settings;
  settings.program = claude_program();
  settings.args = claude_arguments();
  std::error_code ec;
  settings.working_dir = std::filesystem::temp_directory_path(ec);
  // Keeps an API key or token set in the program's environment from reaching the child.
  settings.remove_env = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN"};
  auto started = platform::start_child(settings);
  if (!started) {
    log::warn("claude -p introuvable : " + started.error());
    return failure(i18n::pick("claude introuvable : ", "claude not found: ") + started.error());
  }
  platform::Child& child = **started;

  // One deadline for the whole run, not for each read. The calls that write the input and wait for
  // the exit are given no deadline, so there it is the watchdog that ends a stuck child.
  const auto deadline = std::chrono::steady_clock::now() + http::http_agent().total_timeout();
  Watchdog watchdog(child, deadline);

  if (const auto written = child.write_stdin(input); !written) {
    child.close_stdin();
    // Nothing more will come of this child; end it rather than leave it running.
    child.kill();
    // The watchdog's kill can itself break the write, so it is stopped first, and if it fired the
    // user is told of a timeout rather than a write error.
    watchdog.stop();
    return watchdog.fired() ? failure(timeout_text()) : failed(written.error());
  }
  child.close_stdin();

  // Filled by the reader thread alone and read here only after its join, so it needs no lock.
  std::string errors;
  // From here on each return must come after a join: destroying a std::thread that is still
  // joinable ends the program.
  std::thread error_reader([&] {
    char buffer[4096];
    for (;;) {
      const auto r = child.read_stderr(buffer, sizeof buffer, deadline);
      if (!r.ok() || *r == 0) break;
      // Read on to the end (the child must not block on a full pipe), keep the start.
      if (errors.size() < kMaxErrorBytes) errors.append(buffer, std::min(*r, kMaxErrorBytes - errors.size()));
    }
  });
  // After a result line the answer stands: the child (and anything it started that
  // may still hold the pipes) is ended rather than waited for.
  const auto finish = [&](Answer answer) {
    // The kill comes before the wait and the join, which could otherwise last as long as the child
    // runs and holds its pipes. fired() is not asked here: a result that has arrived stands even
    // if the deadline has just passed.
    child.kill();
    child.wait();
    watchdog.stop();
    error_reader.join();
    return answer;
  };
  // Calls finish() for its clean-up only and ignores what it returns, then prefers the timeout
  // text: a read that broke because the watchdog killed the child is reported as a timeout.
  const auto end_early = [&](Answer answer) {
    child.kill();
    static_cast<void>(finish(util::fail({})));
    return watchdog.fired() ? failure(timeout_text()) : answer;
  };
  // One output line: an answer when it ends the run, nothing when reading goes on.
  std::string text_so_far;
  const auto take_line = [&](std::string line) -> std::optional<Answer> {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Checked on whole lines, since a read may end in the middle of a character.
    if (!util::is_valid_utf8(line)) return end_early(failed("stream did not contain valid UTF-8"));
    const json event = json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) return std::nullopt;
    const auto type = event.find("type");
    if (type == event.end() || !type->is_string()) return std::nullopt;
    if (*type == "stream_event") {
      const json* delta_text = nullptr;
      if (auto e = event.find("event"); e != event.end() && e->is_object()) {
        if (auto d = e->find("delta"); d != e->end() && d->is_object()) {
          if (auto t = d->find("text"); t != d->end() && t->is_string()) delta_text = &*t;
        }
      }
      if (delta_text == nullptr) return std::nullopt;
      // The callback gets the whole text so far: the pieces "cli" and "que" give "cli", then
      // "clique". The final answer does not use it but comes from the result line.
      text_so_far += delta_text->get<std::string>();
      if (partial) partial(text_so_far);
      return std::nullopt;
    }
    if (*type != "result") return std::nullopt;
    // A missing "result" counts as empty text, and a missing or non-boolean "is_error" as success.
    std::string result;
    if (auto it = event.find("result"); it != event.end() && it->is_string()) result = it->get<std::string>();
    const auto flag = event.find("is_error");
    const bool is_error = flag != event.end() && flag->is_boolean() && flag->get<bool>();
    return finish(is_error ? failed(result) : Answer(result));
  };

  std::string pending;
  char buffer[8192];
  for (;;) {
    const auto r = child.read_stdout(buffer, sizeof buffer, deadline);
    if (r.failed_with(util::ErrorKind::timed_out)) return end_early(failure(timeout_text()));
    if (!r.ok()) return end_early(failed(r.error()));
    if (*r == 0) break;
    // Only the new bytes are searched for line feeds: a long line costs its length once.
    std::size_t scan = pending.size();
    pending.append(buffer, *r);
    // With "ab" pending, a read of "c", a line feed and "de" starts with scan at 2; the line feed
    // is found at 3, "abc" is taken, start becomes 4 and the erase leaves "de" for the next read.
    std::size_t start = 0;
    std::size_t newline;
    while ((newline = pending.find('\n', scan)) != std::string::npos) {
      std::string line = pending.substr(start, newline - start);
      start = scan = newline + 1;
      if (auto answer = take_line(std::move(line))) return *answer;
    }
    pending.erase(0, start);
    if (pending.size() > kMaxLineBytes)
      return end_early(failure(i18n::pick("claude a envoyé une ligne trop longue", "claude sent a line that is too long")));
  }
  // A last line without a line feed is still read, so a result there counts.
  if (!pending.empty()) {
    if (auto answer = take_line(std::move(pending))) return *answer;
  }
  // The output ended without a result line: what the child said on its error output.
  child.wait();
  // Stopped only after the wait, which it must still be able to cut short, and before fired() is
  // asked.
  watchdog.stop();
  error_reader.join();
  if (watchdog.fired()) return failure(timeout_text());
  const std::string said = util::is_valid_utf8(errors) ? errors : std::string();
  if (!is_blank(said)) return failed(said);
  return failure(i18n::pick("claude n'a rien répondu", "claude didn't answer"));
}

}  // namespace velorin::brain
