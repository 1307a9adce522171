// The soak: a thousand typed questions put to the stand-in backend through the program's
// own road, with the program's resident memory and thread count printed as it goes.
//
// Run without arguments, this program is the conductor: it starts a virtual display, the
// stand-in backend and a private set of folders (signed in), then starts itself again with
// --program as the program under measure, waits for it and ends everything it started.
//
// With --program it is the real program (lib::run: the wiring, the start sequence, the
// windows with their pages, the event loop) plus one driver thread doing what the prompt
// does when the user presses Enter: the prompt is opened as the ask shortcut opens it, and
// the prompt page's "ui_event" call with kind "submit" is handed to the program's page-call
// handler on the main thread. From there on everything is the program's: the desk event
// worker, submit_question, the route (the backend's classifier says the screen is needed),
// the screenshot, the turn over HTTP, the log line and the endings. A question counts as
// answered when its log line is written; the figures are read from /proc/self/status.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk/win/prompt.h"
#include "lib/commands.h"
#include "lib/run.h"
#include "linux/backend_fake_server.h"
#include "linux/virtual_display.h"
#include "paths.h"
#include "platform/app.h"
#include "support/test_support.h"
#include "util/utf.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultQuestions = 1000;
constexpr int kReportEvery = 100;
constexpr const char* kProgramFlag = "--program";

// ---------------------------------------------------------------- the program's side

struct Figures {
  long rss_kb = -1;
  long shared_kb = -1;  // of which shared memory (the screen copy's segment, kept a while)
  long threads = -1;
  long private_kb() const { return rss_kb - shared_kb; }
};

Figures read_figures() {
  Figures figures;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("RssShmem:", 0) == 0) figures.shared_kb = std::strtol(line.c_str() + 9, nullptr, 10);
    if (line.rfind("Threads:", 0) == 0) figures.threads = std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return figures;
}

// Reads the program's log as it grows (only what is new each time) and counts lines.
class LogReader {
 public:
  explicit LogReader(std::filesystem::path file) : file_(std::move(file)) {}

  // Reads what was added since the last call; a file that shrank was rotated.
  void poll() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    if (ec) return;
    if (size < offset_) offset_ = 0;
    if (size == offset_) return;
    std::ifstream in(file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string added(static_cast<std::size_t>(size - offset_), '\0');
    in.read(added.data(), static_cast<std::streamsize>(added.size()));
    added.resize(static_cast<std::size_t>(in.gcount()));
    // Only whole lines count; a partial last line is read again next time.
    const auto end = added.rfind('\n');
    if (end == std::string::npos) return;
    offset_ += end + 1;
    std::size_t start = 0;
    while (start <= end) {
      const auto stop = added.find('\n', start);
      on_line(std::string_view(added).substr(start, stop - start));
      start = stop + 1;
    }
  }

  bool ready = false;
  int answered = 0;
  int failed = 0;
  std::string last_failure;

 private:
  void on_line(std::string_view line) {
    if (line.find("bureau Windows prêt") != std::string_view::npos) ready = true;
    if (line.find("question (texte) via") != std::string_view::npos) {
      ++answered;
      if (line.find(", échec : ") != std::string_view::npos) {
        ++failed;
        last_failure = std::string(line);
      }
    }
  }

  std::filesystem::path file_;
  std::uintmax_t offset_ = 0;
};

bool wait_for(LogReader& log, const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    log.poll();
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// No screen word, nine words or more: the road asks the backend's classifier each time,
// whose "yes" sends the screenshot along.
std::string question_text(int number) {
  return "question " + std::to_string(number) +
         " : peux-tu me rappeler combien de tasses de thé je bois le matin d'habitude";
}

// The program's threads by name ("name×count"), to tell a pool that settled from one that grows.
std::string thread_names() {
  std::map<std::string, int> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    ++names[name];
  }
  std::string out;
  for (const auto& [name, count] : names) out += " " + name + "×" + std::to_string(count);
  return out;
}

// The first questions too: what the first uses of the road take shows apart from growth.
bool is_early_row(int number) {
  for (const int early : {1, 2, 5, 10, 20, 50})
    if (number == early) return true;
  return false;
}

// The load average over the last minute, printed beside every figure.
double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = -1;
  in >> load;
  return load;
}

void print_row(int questions, const Figures& figures, Clock::time_point started) {
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf("%9d  %10ld  %12ld  %7ld  %8.1f  %5.2f\n", questions, figures.rss_kb, figures.shared_kb, figures.threads,
              seconds, load_average());
  std::fflush(stdout);
}

// The user's Enter in the prompt, as the prompt page reports it.
void submit_like_the_prompt(const std::string& question) {
  velorin::desk::win::open_prompt("Demande au velorin…", "question", false);
  platform::app::PageCall call;
  call.window = "prompt";
  call.command = "ui_event";
  call.arguments = nlohmann::json{{"kind", "submit"}, {"text", question}}.dump();
  call.reply = [](bool ok, const std::string& text) {
    if (!ok) std::fprintf(stderr, "soak: the submit call was refused: %s\n", text.c_str());
  };
  velorin::lib::invoke_handler(std::move(call));
}

int drive(int questions) {
  LogReader log(velorin::paths::local_dir() / "state" / "velorin.log");
  if (!wait_for(log, [&] { return log.ready; }, 120s)) {
    std::fprintf(stderr, "soak: the program never said it was ready\n");
    return 1;
  }
  // The pages finish loading in the first seconds; the first figure is taken after that.
  std::this_thread::sleep_for(5s);
  const auto started = Clock::now();
  std::printf("%9s  %10s  %12s  %7s  %8s  %5s\n", "questions", "VmRSS (kB)", "of it shared", "Threads", "seconds", "load");
  const Figures first = read_figures();
  print_row(0, first, started);
  const std::string first_threads = thread_names();
  Figures at_first_report = first;
  const int before = log.answered;
  for (int number = 1; number <= questions; ++number) {
    const auto question = question_text(number);
    platform::app::run_on_main([question] { submit_like_the_prompt(question); });
    if (!wait_for(log, [&] { return log.answered - before >= number; }, 120s)) {
      std::fprintf(stderr, "soak: question %d was never answered\n", number);
      return 1;
    }
    if (number % kReportEvery == 0 || number == questions || is_early_row(number)) {
      const Figures now = read_figures();
      print_row(number, now, started);
      if (number == kReportEvery) at_first_report = now;
    }
  }
  // The last answer's endings run on after its log line; let them finish.
  std::this_thread::sleep_for(2s);
  const Figures last = read_figures();
  std::printf("\nstart: VmRSS %ld kB, %ld threads\nend:   VmRSS %ld kB, %ld threads (after %d questions, %d failed)\n",
              first.rss_kb, first.threads, last.rss_kb, last.threads, questions, log.failed);
  std::printf("growth: %+ld kB (of it shared memory %+ld kB, private %+ld kB) and %+ld threads over all\n",
              last.rss_kb - first.rss_kb, last.shared_kb - first.shared_kb, last.private_kb() - first.private_kb(),
              last.threads - first.threads);
  // The first questions make what the road keeps for good (buffers, pools, connections);
  // what comes after them is the growth that would go on. The private figure is the one that
  // tells: the screen copy's segment comes and goes with the questions and hides it in the whole.
  if (questions > kReportEvery)
    std::printf("growth from question %d to the end: %+ld kB (private %+ld kB) and %+ld threads\n", kReportEvery,
                last.rss_kb - at_first_report.rss_kb, last.private_kb() - at_first_report.private_kb(),
                last.threads - at_first_report.threads);
  std::printf("threads at the start:%s\nthreads at the end:  %s\n", first_threads.c_str(), thread_names().c_str());
  if (log.failed > 0) std::printf("last failure: %s\n", log.last_failure.c_str());
  std::fflush(stdout);
  return log.failed == 0 ? 0 : 1;
}

int program_side(char* program_name, int questions) {
  std::atomic<int> result{1};
  std::thread driver([&] {
    result = drive(questions);
    platform::app::quit(result);
  });
  char* args[] = {program_name, nullptr};
  const int code = velorin::lib::run(1, args);
  driver.join();
  return code != 0 ? code : result.load();
}

// ---------------------------------------------------------------- the conductor

// The processes this one inherited as their new parent (it is their subreaper), other than
// the display server: whatever the program left behind.
std::vector<pid_t> stray_children(const std::set<pid_t>& kept) {
  std::vector<pid_t> found;
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("PPid:", 0) != 0) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (std::stol(line.substr(5)) == getpid() && !kept.count(pid)) found.push_back(pid);
      break;
    }
  }
  return found;
}

std::set<pid_t> current_children() {
  const auto children = stray_children({});
  return {children.begin(), children.end()};
}

void end_strays(const std::set<pid_t>& kept) {
  auto strays = stray_children(kept);
  if (strays.empty()) return;
  for (const pid_t pid : strays) kill(pid, SIGTERM);
  const auto end = Clock::now() + 5s;
  while (Clock::now() < end) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (stray_children(kept).empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  strays = stray_children(kept);
  for (const pid_t pid : strays) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Zombies that were reaped above are already gone; those left are reported.
  if (!strays.empty()) std::fprintf(stderr, "soak: %zu process(es) left by the program were killed\n", strays.size());
}

std::string last_lines(const std::string& text, int count) {
  std::size_t from = text.size();
  // One more than asked: the first line feed found ends the last line.
  for (int seen = 0; seen <= count && from > 0; ++seen) {
    const auto at = text.rfind('\n', from - 1);
    if (at == std::string::npos) return text;
    from = at;
  }
  return text.substr(from);
}

int conductor(const char* self, int questions) {
  // Whatever the program starts and leaves becomes this process's child, to be ended here.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  velorin::test::VirtualDisplay screen;
  if (screen.name().empty()) {
    std::fprintf(stderr, "soak: Xvfb could not be started\n");
    return 1;
  }
  const std::set<pid_t> display_server = current_children();
  velorin::test::DataFolders folders;
  velorin::test::TempDir dir;
  velorin::test::ScopedEnv env;
  const auto path = [&](const char* name) {
    std::filesystem::create_directories(dir.path() / name);
    std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_all);
    return util::path_to_utf8(dir.path() / name);
  };
  env.set("HOME", path("home"));
  env.set("XDG_RUNTIME_DIR", path("run"));
  env.set("XDG_CONFIG_HOME", path("config"));
  env.set("XDG_CACHE_HOME", path("cache"));
  env.set("XDG_DATA_HOME", path("data"));
  env.set("VELORIN_DEV", std::nullopt);

  velorin::test::FakeBackend backend;
  const auto reply = [](const nlohmann::json& body) { return velorin::test::Scripted{200, body.dump(), {}, {}, {}}; };
  backend.script("/needs-screen", reply({{"screen", true}}));
  backend.script("/ask", reply({{"text", "Le voici. [HUMEUR:joie] [POINT:640,360:le bouton]"}}));
  env.set("VELORIN_BACKEND_URL", backend.url());
  velorin::test::write_file(folders.roaming() / "session", velorin::test::FakeBackend::kToken);

  std::printf("soak: %d questions on display %s, backend %s\n", questions, screen.name().c_str(),
              backend.url().c_str());
  std::fflush(stdout);
  const std::string errors_file = util::path_to_utf8(dir.path() / "program-stderr.txt");
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("soak: fork");
    return 1;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // The program's own output (its log echoed) goes to a file, shown when it failed.
    const int errors = open(errors_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errors >= 0) dup2(errors, 2);
    const std::string count = std::to_string(questions);
    // VELORIN_SOAK_WRAPPER runs the program under a tool (e.g. heaptrack) to find what grows.
    if (const char* wrapper = std::getenv("VELORIN_SOAK_WRAPPER"); wrapper != nullptr && *wrapper != '\0')
      execlp(wrapper, wrapper, self, kProgramFlag, count.c_str(), static_cast<char*>(nullptr));
    execl(self, self, kProgramFlag, count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A thousand questions take minutes; far longer means the program is stuck.
  const auto deadline = Clock::now() + std::chrono::seconds(120 + 5 * questions);
  int status = 0;
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) ended = true;
    else std::this_thread::sleep_for(100ms);
  }
  if (!ended) {
    std::fprintf(stderr, "soak: the program did not finish in time; ending it\n");
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  end_strays(display_server);
  backend.stop();
  std::printf("backend: %zu /needs-screen, %zu /ask\n", backend.requests_to("/needs-screen").size(),
              backend.requests_to("/ask").size());
  const bool ok = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    // The last lines the program wrote.
    const std::string how = !ended                ? "did not end"
                            : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                  : "exit status " + std::to_string(WEXITSTATUS(status));
    std::fprintf(stderr, "soak: the program failed (%s); its last output:\n%s\n", how.c_str(),
                 last_lines(velorin::test::read_file(errors_file), 30).c_str());
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], kProgramFlag) == 0) {
    const int questions = argc >= 3 ? std::atoi(argv[2]) : kDefaultQuestions;
    return program_side(argv[0], questions > 0 ? questions : kDefaultQuestions);
  }
  const int questions = argc >= 2 ? std::atoi(argv[1]) : kDefaultQuestions;
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  return conductor(self.c_str(), questions > 0 ? questions : kDefaultQuestions);
}
