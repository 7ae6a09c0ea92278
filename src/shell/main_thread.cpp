/*
 * Hands a task to the thread that owns a main context: directly when the caller is that thread,
 * otherwise as a heap copy carried by a one-shot source that GLib frees together with the source.
 */
#include "shell/main_thread.h"

#include <memory>

namespace tarvelo::shell {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Runs when the source is destroyed, so a task that never got its turn is freed as well.
void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> task, GMainContext* context) {
  if (!context) context = g_main_context_default();
  if (g_main_context_is_owner(context)) {
    task();
    return;
  }
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority, where steady event traffic could hold the tasks back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), free_task);
  g_source_attach(source, context);
  // The context keeps its own reference from the attach.
  g_source_unref(source);
}

}  // namespace tarvelo::shell
