#pragma once

#include <functional>

#include <glib.h>

namespace tarvelo::shell {

// Runs `task` on the thread that owns `context` (the GTK main thread for the default
// context): at once when the caller is that thread, otherwise from an idle source of
// default priority, so tasks handed over from one thread run in the order they were handed.
// Unlike g_main_context_invoke, a worker never runs the task itself when the loop is not
// running yet: GTK and WebKit objects are touched on the main thread only.
void post_to_main(std::function<void()> task, GMainContext* context = nullptr);

}  // namespace tarvelo::shell
