#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "lib/app_state.h"
#include "shell/asset_store.h"
#include "shell/event_delivery.h"
#include "shell/pending_calls.h"

namespace tarvelo::shell {

inline constexpr const char* kScheme = "tarvelo";
inline constexpr const char* kStartUrl = "tarvelo://localhost/";
// The prefix under which CMakeLists.txt embeds the built front-end.
inline constexpr const char* kAssetPrefix = "/com/tarvelo/app/dist";

struct WindowSettings {
  std::string title = "Tarvelo";
  int width = 1200;
  int height = 800;
  // Sent with every embedded answer; empty sends none.
  std::string content_security_policy;
  // Where the embedded front-end sits in the program's resource bundle.
  std::string asset_prefix = kAssetPrefix;
};

// The main window: a GTK window holding the web view that shows the embedded front-end,
// the command channel from the page to `dispatch_command`, and the delivery of events to
// the page. Created, used and destroyed on the GTK main thread.
class ShellWindow {
 public:
  ShellWindow(AppState& state, QueuedEventSink& events, WindowSettings settings = {});
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Shows the window and opens the front-end at the root of its origin.
  void open();

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  void serve_asset(WebKitURISchemeRequest* request);
  void handle_call(JSCValue* value, WebKitScriptMessageReply* reply);
  void page_gone();

  AppState& state_;
  QueuedEventSink& events_;
  WindowSettings settings_;
  AssetStore assets_;
  std::shared_ptr<PendingCalls> pending_ = std::make_shared<PendingCalls>();

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
};

}  // namespace tarvelo::shell
