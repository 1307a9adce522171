#include "lib/run.h"

#include <nlohmann/json.hpp>

#include "lib/commands.h"
#include "lib/context.h"
#include "lib/fatal.h"
#include "log.h"
#include "platform/thread.h"
#include "shell_bridge/events.h"

namespace velorin::lib {
namespace {

// Event names the pages may receive: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

void on_second_instance(std::vector<std::string>, std::string) {
  log::info("second lancement ignoré : Velorin tourne déjà");
}

int run(int argc, char** argv) {
  AppContext context;
  // The context is built on a thread with a large stack, as the framework's own
  // context building needs one on Windows.
  if (!platform::run_on_thread_with_stack(8u * 1024u * 1024u, [&context] { context = generated_context(); }))
    fatal("unable to create thread with 8MiB stack");
  for (int i = 0; i < argc; ++i) context.config.args.emplace_back(argv[i]);

  context.hooks.page_call = [](platform::app::PageCall call) { return invoke_handler(std::move(call)); };
  context.hooks.second_instance = [](std::vector<std::string> args, std::string cwd) {
    on_second_instance(std::move(args), std::move(cwd));
  };
  context.hooks.setup = [] { return setup(); };
  shell_bridge::set_event_sink([](const std::string& event, const nlohmann::json& payload,
                                  const std::optional<std::string>& target) {
    if (!valid_event_name(event)) return;
    platform::app::emit(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), target);
  });
  return platform::app::run(context.config, std::move(context.hooks));
}

}  // namespace velorin::lib
