#include "shell/shell_window.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include <libsoup/soup.h>

#include "core/console.h"
#include "app/dispatch.h"
#include "shell/bridge_script.h"
#include "shell/call_message.h"
#include "shell/call_pieces.h"
#include "shell/navigation_policy.h"

namespace tarvelo::shell {
namespace {

// Owns the channel's reply object until the call is answered or dropped.
struct ReplyHandle {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  ReplyHandle(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyHandle() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;

  void answer(bool ok, const std::string& text) const {
    if (!ok) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      return;
    }
    // The answer travels as JSON text and is parsed by the page, so it keeps its key order.
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
  }
};

// WebKit automation (a WebDriver driving the page in this web view) only when the tests start
// the program with TARVELO_AUTOMATION=1; a normal start never sets it.
// How long the first page may take on WebKit's own drawing policy before its GPU is taken to
// hang. A slow, busy machine takes a few seconds.
constexpr guint kGpuStartLimitSeconds = 20;

bool automation_requested() {
  const char* value = g_getenv("TARVELO_AUTOMATION");
  return value && std::string_view(value) == "1";
}

}  // namespace

ShellWindow::ShellWindow(AppState& state, QueuedEventSink& events, CommandHandler commands, WindowSettings settings,
                         Grants grants, DrawingPath drawing)
    : state_(state),
      events_(events),
      commands_(std::move(commands)),
      settings_(std::move(settings)),
      grants_(std::move(grants)),
      assets_(settings_.asset_prefix),
      drawing_(drawing) {
  context_ = webkit_web_context_new();
  // Secure, so the page is a secure context (crypto.subtle); CORS-enabled, so its fetches of
  // its own files and of the overlay server behave as on an http origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context_, kScheme, &ShellWindow::on_scheme_request, this, nullptr);
  const bool automation = automation_requested();
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&ShellWindow::on_automation_started), this);
  }

  content_manager_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
  g_signal_connect(content_manager_, (std::string("script-message-with-reply-received::") + kChannelName).c_str(),
                   G_CALLBACK(&ShellWindow::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, kChannelName, nullptr);

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, settings_.devtools);
  // Composited layers would need OpenGL: see software_drawing.h. Otherwise WebKit's own policy.
  if (drawing_ == DrawingPath::software)
    webkit_settings_set_hardware_acceleration_policy(web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's console lines reach standard output, where the program-level tests read them.
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);
  // A scroll by key or wheel ends where the input leaves it: a glide carried the rows on under the
  // pointer for a second after the last key, and a click aimed at one row landed on the next.
  webkit_settings_set_enable_smooth_scrolling(web_settings, FALSE);

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content_manager_, "settings", web_settings, "is-controlled-by-automation",
                                           automation, nullptr));
  g_object_unref(web_settings);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(&ShellWindow::on_load_changed), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(&ShellWindow::on_web_process_terminated), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&ShellWindow::on_decide_policy), this);
  g_signal_connect(web_view_, "script-dialog", G_CALLBACK(&ShellWindow::on_script_dialog), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(&ShellWindow::on_create), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_default_size(window_, settings_.width, settings_.height);
  if (settings_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, settings_.resizable);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&ShellWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&ShellWindow::on_destroy), this);
  close_guard_ =
      std::make_unique<CloseGuard>([this] { events_.emit("app:close-requested", "{}"); }, [this] { close_window(); });
  facilities_ = std::make_unique<ShellFacilities>(window_, settings_.title, grants_, *close_guard_);

  events_.attach([this](const std::string& name, const std::string& payload_json) {
    if (web_view_)
      webkit_web_view_call_async_javascript_function(
          web_view_, kEventFunctionBody.data(), static_cast<gssize>(kEventFunctionBody.size()),
          event_arguments(name, payload_json), nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

ShellWindow::~ShellWindow() {
  stop_gpu_start_limit();
  page_gone();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  g_object_unref(content_manager_);
  g_signal_handlers_disconnect_by_data(context_, this);
  g_object_unref(context_);
}

void ShellWindow::load() {
  if (drawing_ != DrawingPath::software && !gpu_start_limit_)
    gpu_start_limit_ = g_timeout_add_seconds(kGpuStartLimitSeconds, &ShellWindow::on_gpu_start_limit, this);
  webkit_web_view_load_uri(web_view_, kStartUrl);
}

gboolean ShellWindow::on_gpu_start_limit(gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  shell->gpu_start_limit_ = 0;
  shell->fall_back_to_software("the first page did not finish loading");
  return G_SOURCE_REMOVE;
}

void ShellWindow::stop_gpu_start_limit() {
  if (gpu_start_limit_) g_source_remove(std::exchange(gpu_start_limit_, 0));
}

void ShellWindow::fall_back_to_software(const char* why) {
  if (drawing_ == DrawingPath::software || !web_view_) return;
  drawing_ = DrawingPath::software;
  stop_gpu_start_limit();
  console_err(std::string("Drawing with the GPU failed (") + why + "): the page is opened again, drawn in software");
  // The page's next process takes the setting from the start; this one, if it still runs, goes.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view_),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_terminate_web_process(web_view_);
  forget_page_calls();
  webkit_web_view_load_uri(web_view_, kStartUrl);
}

void ShellWindow::open() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  serving_ = true;
  // A held call whose page has gone since was answered then; it is not run.
  for (auto& held : std::exchange(held_calls_, {}))
    if (pending_->contains(held.id)) serve_call(held.call, pending_->make_reply(held.id));
}

void ShellWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellWindow*>(self)->serve_asset(request);
}

void ShellWindow::serve_asset(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = assets_.open(path ? path : "/");
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The front-end is not embedded");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = g_bytes_get_size(asset->bytes.get());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(asset->bytes.get());
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  // The content type alone does not reach fetch()'s headers; the header line does.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // An HTML answer carries the hashes of its own inline scripts, so they run under the policy.
  std::string policy = settings_.content_security_policy;
  if (asset->mime_type == "text/html") {
    gsize length = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(asset->bytes.get(), &length));
    policy = policy_for_page(policy, std::string_view(text, length));
  }
  for (const auto& [key, value] : asset_response_headers(asset->mime_type, policy))
    soup_message_headers_append(headers, key.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean ShellWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                 gpointer self) {
  static_cast<ShellWindow*>(self)->handle_call(value, reply);
  return TRUE;
}

void ShellWindow::handle_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto handle = std::make_shared<ReplyHandle>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    handle->answer(false, "Malformed command call");
    return;
  }
  // The call's arguments stay views into the page's text, which they keep: no copy of a playlist.
  std::shared_ptr<const char> text(jsc_value_to_string(value), g_free);
  auto call = text ? parse_command_call(text.get(), text) : parse_command_call(std::string());
  if (call && call->name == kCallPieceName) {
    auto whole = pieces_.take(call->args);
    if (!whole) {
      handle->answer(false, whole.error());
      return;
    }
    if (!*whole) {
      handle->answer(true, "null");
      return;
    }
    call = parse_command_call(std::move(**whole));
  }
  if (!call) {
    handle->answer(false, call.error());
    return;
  }

  const auto id = pending_->add([handle](bool ok, const std::string& answer) { handle->answer(ok, answer); });
  if (serving_)
    serve_call(*call, pending_->make_reply(id));
  else
    held_calls_.push_back({id, std::move(*call)});
}

void ShellWindow::serve_call(const CommandCall& call, const Reply& reply) {
  try {
    if (ShellFacilities::serves(call.name)) {
      if (facilities_)
        facilities_->handle(call.name, call.args, reply);
      else
        reply.reject(kPageGoneText);
    } else if (!commands_(call.name, call.args, reply, state_))
      reply.reject(command_not_found_text(call.name));
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject("Command " + call.name + " failed");
  }
}

void ShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED) shell->stop_gpu_start_limit();
  // A committed load is a new document: the calls of the one before can no longer be answered,
  // and the close guard the one before held is not the new one's.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  shell->forget_page_calls();
  shell->close_guard_->set_active(false);
}

gboolean ShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  shell->forget_page_calls();
  // A crash on the GPU path is taken for the GPU's: a broken driver, a display that cannot take
  // the page's buffers. Memory limits and our own ending of the process are not.
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) shell->fall_back_to_software("the page's process crashed");
  return FALSE;
}

gboolean ShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  NavigationRequest navigation;
  navigation.uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  navigation.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  navigation.mouse_button = webkit_navigation_action_get_mouse_button(action);
  navigation.ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  navigation.meta_or_alt = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0;
  switch (decide_navigation(navigation, shell->grants_.open_url_patterns)) {
    case NavigationVerdict::allow: webkit_policy_decision_use(decision); break;
    case NavigationVerdict::open_outside:
      webkit_policy_decision_ignore(decision);
      if (shell->facilities_) shell->facilities_->open_outside(navigation.uri);
      break;
    case NavigationVerdict::refuse: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

gboolean ShellWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  return shell->facilities_ && shell->facilities_->show_script_dialog(dialog);
}

GtkWidget* ShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // The one window is the only window: new-window requests were decided by the policy above.
  return nullptr;
}

gboolean ShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // TRUE keeps the window open: the guard closes it once the page is ready.
  return !static_cast<ShellWindow*>(self)->close_guard_->request_close();
}

void ShellWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(&ShellWindow::on_automation_web_view), self);
  // The session closes the page it drove when it ends: the window goes with it, as when the
  // person closes it.
  g_signal_connect(static_cast<ShellWindow*>(self)->web_view_, "close", G_CALLBACK(&ShellWindow::on_automation_close),
                   self);
}

void ShellWindow::on_automation_close(WebKitWebView*, gpointer self) {
  static_cast<ShellWindow*>(self)->close_window();
}

void ShellWindow::close_window() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

WebKitWebView* ShellWindow::on_automation_web_view(WebKitAutomationSession*, gpointer self) {
  // The session drives the one window there is: the main window's page, not a blank one.
  return static_cast<ShellWindow*>(self)->web_view_;
}

void ShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* shell = static_cast<ShellWindow*>(self);
  shell->stop_gpu_start_limit();
  if (shell->facilities_) shell->facilities_->forget_window();
  shell->page_gone();
  shell->window_ = nullptr;
  shell->web_view_ = nullptr;
  gtk_main_quit();
}

void ShellWindow::page_gone() {
  events_.detach();
  forget_page_calls();
}

void ShellWindow::forget_page_calls() {
  pending_->reject_all(kPageGoneText);
  pieces_.clear();
}

}  // namespace tarvelo::shell
