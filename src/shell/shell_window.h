#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "shell/app_context.h"
#include "shell/asset_store.h"
#include "shell/call_message.h"
#include "shell/close_guard.h"
#include "shell/drawing_policy.h"
#include "shell/event_delivery.h"
#include "shell/call_pieces.h"
#include "shell/pending_calls.h"
#include "shell/shell_facilities.h"

namespace tarvelo::shell {

// The main window: a GTK window holding the web view that shows the embedded front-end,
// the command channel from the page to the shell's own commands and to the command table it is given,
// the delivery of events to the page, and the rules that keep the page at its origin.
// Created, used and destroyed on the GTK main thread.
class ShellWindow {
 public:
  // `drawing` is the path chosen for this machine (see drawing_policy.h). On WebKit's own
  // policy, a page process that crashes, or a first page that has not finished loading within
  // `kGpuStartLimit`, is taken for a GPU that cannot draw: the page is opened again, drawn in
  // software from then on, so that the window never stays blank. In software nothing changes.
  ShellWindow(AppState& state, QueuedEventSink& events, CommandHandler commands, WindowSettings settings = {},
              Grants grants = {}, DrawingPath drawing = DrawingPath::software);
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  // Starts loading the front-end at the root of its origin. The web process takes the longest
  // part of the start-up to come up, so it starts before the setup hook; the page's command
  // calls wait until `open`.
  void load();
  // Shows the window and serves the command calls, those held since `load` first, in order.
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
  static gboolean on_gpu_start_limit(gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_web_view(WebKitAutomationSession* session, gpointer self);
  static void on_automation_close(WebKitWebView* view, gpointer self);

  void serve_asset(WebKitURISchemeRequest* request);
  void handle_call(JSCValue* value, WebKitScriptMessageReply* reply);
  void serve_call(const CommandCall& call, const Reply& reply);
  void page_gone();
  // Answers every call the page left waiting that it is gone, and drops the pieces of its long calls.
  void forget_page_calls();
  // Leaves WebKit's own drawing policy for software drawing and opens the page again.
  void fall_back_to_software(const char* why);
  void stop_gpu_start_limit();
  // Destroys the window, which ends the program (see on_destroy); nothing once it is gone.
  void close_window();

  AppState& state_;
  QueuedEventSink& events_;
  CommandHandler commands_;
  WindowSettings settings_;
  Grants grants_;
  AssetStore assets_;
  std::shared_ptr<PendingCalls> pending_ = std::make_shared<PendingCalls>();
  // Calls that arrived before `open`, with their ids in `pending_`.
  struct HeldCall {
    std::uint64_t id;
    CommandCall call;
  };
  std::vector<HeldCall> held_calls_;
  // Calls the page is still sending in pieces.
  CallPieces pieces_;
  bool serving_ = false;
  DrawingPath drawing_;
  guint gpu_start_limit_ = 0;

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::unique_ptr<CloseGuard> close_guard_;
  std::unique_ptr<ShellFacilities> facilities_;
};

}  // namespace tarvelo::shell
