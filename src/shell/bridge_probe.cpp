// The shell around a probe page and a small command table of its own, for the program-level
// bridge test: answers now and later, errors, a throwing command, and a burst of events from
// a worker thread. The probe page reports each check on the console.
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include "lib/app_state.h"
#include "lib/dispatch.h"
#include "lib/platform/console.h"
#include "lib/runtime.h"
#include "shell/event_delivery.h"
#include "shell/shell_window.h"

namespace tarvelo {

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(std::string_view name, const nlohmann::json& args, const Reply& reply, AppState& state) {
  if (name == "echo_args") {
    reply.resolve(args.dump());
  } else if (name == "echo_later") {
    state.runtime.spawn([reply, text = args.dump()] { reply.resolve(text); });
  } else if (name == "raw") {
    reply.resolve(R"({"zeta":1,"alpha":[true,null],"mid":{"b":2,"a":1}})");
  } else if (name == "text") {
    reply.resolve(R"("a \"text\" answer")");
  } else if (name == "null") {
    reply.resolve("null");
  } else if (name == "later") {
    state.runtime.spawn([reply] { reply.resolve(R"("later")"); });
  } else if (name == "fail") {
    reply.reject("Cannot read file: \"x\" — é");
  } else if (name == "fail_later") {
    state.runtime.spawn([reply] { reply.reject("failed later"); });
  } else if (name == "throw") {
    throw std::runtime_error("probe threw");
  } else if (name == "emit") {
    const int count = args.value("count", 0);
    EventSink& events = state.events;
    // One worker emits the whole burst, then answers; the page hears "probe:done" last.
    state.runtime.spawn([reply, count, &events] {
      for (int i = 0; i < count; ++i) events.emit("probe:seq", R"({"n":)" + std::to_string(i) + "}");
      events.emit("probe:tricky",
                  R"({"text":"é ✓ \u2028 \"q\" \\ </script><script>alert(1)</script>","n":-12.5,)"
                  R"("big":9007199254740991,"list":[1,null,true],"nested":{"a":{"b":[]}}})");
      events.emit("probe:done", "{}");
      reply.resolve("null");
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace tarvelo

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (!gtk_init_check(&argc, &argv)) {
    tarvelo::console_err("Cannot open the display");
    return 1;
  }
  tarvelo::shell::QueuedEventSink events;
  tarvelo::Runtime runtime(2);
  tarvelo::AppState state{events, runtime};
  tarvelo::shell::WindowSettings settings;
  settings.asset_prefix = "/com/tarvelo/probe/dist";
  tarvelo::shell::ShellWindow shell(state, events, settings);
  shell.open();
  gtk_main();
  std::_Exit(0);
}
