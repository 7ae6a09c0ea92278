#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace tarvelo::shell {

// Lets the page finish its last writes before the main window closes. While the page holds
// the guard, a request to close asks the page (once) and closes when the page says it is
// ready or when `wait` has passed, whichever comes first; without the guard it closes at once.
// Main thread only.
//
//   CloseGuard guard([&] { events.emit("app:close-requested", "{}"); }, [&] { destroy_window(); });
//   guard.set_active(true);                 // the page's set_close_guard {active: true}
//   if (guard.request_close()) close_now(); // the window's delete-event
//   guard.page_ready();                     // the page's close_ready
class CloseGuard {
 public:
  using Action = std::function<void()>;

  CloseGuard(Action ask_page, Action close, std::chrono::milliseconds wait = std::chrono::seconds(2),
             GMainContext* context = nullptr)
      : ask_page_(std::move(ask_page)), close_(std::move(close)), wait_(wait), context_(context) {}
  ~CloseGuard() { stop_timer(); }
  CloseGuard(const CloseGuard&) = delete;
  CloseGuard& operator=(const CloseGuard&) = delete;

  void set_active(bool active) { active_ = active; }

  // True when the window may close now. Otherwise the page has been asked and the guard
  // closes the window itself later; a request while it waits changes nothing.
  bool request_close();

  // The page is ready: the window closes now if a close was waiting for it.
  void page_ready();

  bool waiting() const { return timer_ != nullptr; }

 private:
  static gboolean on_timeout(gpointer self);
  void finish();
  void stop_timer();

  Action ask_page_;
  Action close_;
  std::chrono::milliseconds wait_;
  GMainContext* context_;
  bool active_ = false;
  bool closing_ = false;
  GSource* timer_ = nullptr;
};

}  // namespace tarvelo::shell
