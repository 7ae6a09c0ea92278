#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace tarvelo::shell {

// A main context owned by the test's thread, standing in for the GTK main thread.
class OwnedContext {
 public:
  OwnedContext() : context_(g_main_context_new()) { g_main_context_acquire(context_); }
  ~OwnedContext() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_release(context_);
    g_main_context_unref(context_);
  }
  OwnedContext(const OwnedContext&) = delete;
  OwnedContext& operator=(const OwnedContext&) = delete;

  GMainContext* get() const { return context_; }

  // Runs the context until `done` holds, at most `limit`; answers whether it held.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const gint64 deadline = g_get_monotonic_time() + limit.count() * 1000;
    while (!done()) {
      if (g_get_monotonic_time() >= deadline) return false;
      // A short timer bounds each blocking iteration, so the deadline is checked again.
      GSource* tick = g_timeout_source_new(20);
      g_source_set_callback(
          tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(tick, context_);
      g_main_context_iteration(context_, TRUE);
      g_source_destroy(tick);
      g_source_unref(tick);
    }
    return true;
  }

 private:
  GMainContext* context_;
};

}  // namespace tarvelo::shell
