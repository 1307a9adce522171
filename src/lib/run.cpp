#include "lib/run.h"

#include <algorithm>

#include "lib/commands.h"
#include "lib/context.h"
#include "lib/wiring.h"
#include "log.h"
#include "page_events/page_events.h"
#include "page_runtime.h"
#include "paths.h"
#include "platform/app.h"
#include "platform/thread.h"
#include "tray/tray.h"
#include "util/fatal.h"

namespace velorin::lib {

void on_second_instance(std::vector<std::string> args, std::string) {
  // The first argument is the program itself. "--menu" is the way to the menu on a
  // desktop without a tray; everything else a later launch says is ignored.
  const bool menu = args.size() > 1 && std::find(args.begin() + 1, args.end(), "--menu") != args.end();
  if (!menu) {
    log::info("second lancement ignoré : Velorin tourne déjà");
    return;
  }
  log::info("second lancement : le menu s'ouvre sous la souris");
  if (const auto popped = tray::pop_up_menu(); !popped) log::warn("menu impossible à ouvrir : " + popped.error());
}

int run(int argc, char** argv) {
  AppContext context;
  // The context is built on a thread with a large stack, as the framework's own
  // context building needs one on Windows.
  if (!platform::run_on_thread_with_stack(8u * 1024u * 1024u, [&context] { context = generated_context(); }))
    util::fatal("unable to create thread with 8MiB stack");
  for (int i = 0; i < argc; ++i) context.config.args.emplace_back(argv[i]);

  context.hooks.page_call = [](platform::app::PageCall call) { return invoke_handler(std::move(call)); };
  context.hooks.page_loading = [](const std::string& window) { page_events::mark_loading(window); };
  context.hooks.second_instance = [](std::vector<std::string> args, std::string cwd) {
    on_second_instance(std::move(args), std::move(cwd));
  };
  context.hooks.setup = [] { return setup(); };
  // Without an engine for the pages (Windows: no WebView2 runtime) there is no ghost to
  // show: the user is told where to get it, and run() ends the program.
  context.hooks.page_engine_missing = [] { page_runtime::report_missing(platform::app::show_message); };
  context.config.page_data_folder = paths::local_dir() / "WebView2";
  wire();
  return platform::app::run(context.config, std::move(context.hooks));
}

}  // namespace velorin::lib
