#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/app_state.h"

namespace tarvelo {

// The application context is built on a thread of its own with a stack this large, so that a
// deep manifest never meets the main thread's smaller stack limit.
inline constexpr std::size_t kContextThreadStackBytes = std::size_t{8} * 1024 * 1024;
inline constexpr const char* kContextThreadName = "app-context";

// Exit status after the context thread ended abnormally.
inline constexpr int kContextFailedStatus = 101;
inline constexpr const char* kContextThreadCreateText = "unable to create thread with 8MiB stack";

// Sets the signal dispositions both programs rely on, first thing, whatever the launcher left
// them as (an ignored signal stays ignored through exec): SIGPIPE ignored, so that a closed
// connection or console is an error of the write rather than the end of the program; SIGCHLD
// to its default, so that a child's end can be waited for (ignored, the system reaps children
// unseen and a wait fails) and GLib's watch of the processes it starts works.
void set_signal_dispositions();

// Raises the soft limit on open descriptors to the hard limit, first thing in both programs.
// The usual soft limit of 1,024 is spent by a thousand idle overlay connections, and then every
// file command and every new client fails; the descriptor cost of a connection is the kernel's
// to bound, not this number's. A limit that cannot be raised is kept.
void raise_open_file_limit();

// Keeps memory the program frees for its next use, first thing in both programs, before any
// thread starts. A playlist call builds and frees tens of megabytes on a worker thread. By
// default each worker grows a heap of its own, which the allocator shrinks after the call, and
// hands blocks that large straight back to the system: the next call faulted every page in
// again, which on a virtual machine made loading a playlist four times slower than reading and
// writing it. All threads share one heap (small blocks still come from each thread's own
// cache), and the program keeps at most what its largest call needed.
void retain_freed_memory();

// A start-up failure that ends the program: the line for standard error and the exit status.
struct StartupFailure {
  std::string message;
  int exit_status = 1;
};

// Runs `body` on the context-creation thread and waits for it. Nothing when the body ran to
// its end; otherwise the failure that ends the program: the thread could not be created
// (status 1), or the body ended abnormally by throwing (status 101).
std::optional<StartupFailure> run_context_thread(const std::function<void()>& body);

// The setup hook, run once on the main thread after the main window exists and before the
// first command call is served: sets the window icon (every failure of `set_window_icon`
// ignored), then opens the session log and registers the shared states (`setup_backend`).
// The error is the fatal text for standard error; then no shared state is registered.
std::expected<void, std::string> setup_hook(AppState& state, const std::function<void()>& set_window_icon);

}  // namespace tarvelo
