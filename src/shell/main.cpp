// The desktop program: the back end with its window. Every GTK and WebKit call runs on this
// (the main) thread; worker threads hand their answers and events over to it.
#include <csignal>
#include <cstdlib>

#include <gtk/gtk.h>

#include "lib/app_state.h"
#include "lib/platform/console.h"
#include "lib/runtime.h"
#include "shell/event_delivery.h"
#include "shell/shell_window.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (!gtk_init_check(&argc, &argv)) {
    tarvelo::console_err("Cannot open the display: the program needs a graphical session");
    return 1;
  }

  tarvelo::shell::QueuedEventSink events;
  tarvelo::Runtime runtime;
  tarvelo::AppState state{events, runtime};

  tarvelo::shell::ShellWindow shell(state, events);
  shell.open();
  gtk_main();

  // The window is closed. Worker threads may still run commands or hold overlay connections;
  // the process ends now, without waiting for them or running static destructors.
  std::_Exit(0);
}
