/*
 * Delays a window's close until the page has answered or the wait has run out, whichever comes
 * first.
 */
#include "shell/close_guard.h"

namespace tarvelo::shell {

bool CloseGuard::request_close() {
  if (closing_) return false;
  if (!active_) return true;
  if (waiting()) return false;
  timer_ = g_timeout_source_new(static_cast<guint>(wait_.count()));
  g_source_set_callback(timer_, &CloseGuard::on_timeout, this, nullptr);
  g_source_attach(timer_, context_);
  ask_page_();
  return false;
}

void CloseGuard::page_ready() {
  if (waiting()) finish();
}

gboolean CloseGuard::on_timeout(gpointer self) {
  static_cast<CloseGuard*>(self)->finish();
  return G_SOURCE_REMOVE;
}

void CloseGuard::finish() {
  stop_timer();
  // Set before close_() runs, so a request made during it starts no second wait.
  closing_ = true;
  close_();
}

void CloseGuard::stop_timer() {
  if (!timer_) return;
  g_source_destroy(timer_);
  g_source_unref(timer_);
  timer_ = nullptr;
}

}  // namespace tarvelo::shell
