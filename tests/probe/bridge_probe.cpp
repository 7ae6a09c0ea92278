// The shell around a probe page and a small command table of its own, for the program-level
// tests: answers now and later, errors, a throwing command, and a burst of events from a worker
// thread; with TARVELO_PROBE_MODE=shell the page checks the shell's own facilities, and the
// probe commands below stand in for the person at the dialogs; with TARVELO_PROBE_MODE=close-<how>
// the page plays its part of the close handshake (close_probe.js). The probe page reports each
// check on the console, and the probe reports every load the web view starts.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "core/console.h"
#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/runtime.h"
#include "shell/run.h"

namespace {

// The dialogs the shell has open: every visible top-level dialog.
std::vector<GtkDialog*> open_dialogs() {
  std::vector<GtkDialog*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found.push_back(GTK_DIALOG(w->data));
  g_list_free(windows);
  return found;
}

WebKitWebView* find_web_view() {
  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !view; w = w->next) {
    GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
    if (child && WEBKIT_IS_WEB_VIEW(child)) view = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return view;
}

bool filter_matches(GtkFileFilter* filter, const std::string& name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name.c_str();
  return gtk_file_filter_filter(filter, &info);
}

// What the page can learn of an open dialog: its kind, texts and filters, each filter with
// the sample names it lets through.
nlohmann::json describe(GtkDialog* dialog, const std::vector<std::string>& samples) {
  nlohmann::json d;
  const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
  d["title"] = title ? nlohmann::json(title) : nlohmann::json();
  d["modal"] = static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(dialog)));
  if (GTK_IS_FILE_CHOOSER(dialog)) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    d["kind"] = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE ? "save" : "open";
    d["multiple"] = static_cast<bool>(gtk_file_chooser_get_select_multiple(chooser));
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* name = gtk_file_chooser_get_current_name(chooser);
      d["currentName"] = name ? name : "";
      g_free(name);
      gchar* folder = gtk_file_chooser_get_current_folder(chooser);
      d["currentFolder"] = folder ? nlohmann::json(folder) : nlohmann::json();
      g_free(folder);
    }
    nlohmann::json filters = nlohmann::json::array();
    GSList* list = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = list; f; f = f->next) {
      auto* filter = GTK_FILE_FILTER(f->data);
      nlohmann::json passes = nlohmann::json::array();
      for (const auto& s : samples)
        if (filter_matches(filter, s)) passes.push_back(s);
      filters.push_back(
          {{"name", gtk_file_filter_get_name(filter) ? gtk_file_filter_get_name(filter) : ""}, {"passes", passes}});
    }
    g_slist_free(list);
    d["filters"] = filters;
  } else if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    d["kind"] = "message";
    d["text"] = text ? text : "";
    g_free(text);
  } else {
    d["kind"] = "other";
  }
  return d;
}

// Answers the first open dialog as a person would. A file to choose is selected first; the
// chooser reads its folder in the background, so the answer waits until the selection holds.
void answer_dialog(const nlohmann::json& args, const tarvelo::Reply& reply) {
  auto dialogs = open_dialogs();
  if (dialogs.empty()) return reply.reject("no dialog is open");
  GtkDialog* dialog = dialogs.front();
  const std::string response = args.value("response", "");
  const int code = response == "accept"   ? GTK_RESPONSE_ACCEPT
                   : response == "ok"     ? GTK_RESPONSE_OK
                   : response == "cancel" ? GTK_RESPONSE_CANCEL
                                          : GTK_RESPONSE_DELETE_EVENT;
  if (!args.contains("path")) {
    gtk_dialog_response(dialog, code);
    return reply.resolve("null");
  }
  const std::string path = args.at("path").get<std::string>();
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, base);
    g_free(folder);
    g_free(base);
  } else {
    gtk_file_chooser_select_filename(chooser, path.c_str());
  }
  struct Wait {
    GtkDialog* dialog;
    std::string path;
    int code;
    tarvelo::Reply reply;
    int tries = 0;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(wait->dialog));
        const bool held = chosen && wait->path == chosen;
        g_free(chosen);
        if (held) {
          gtk_dialog_response(wait->dialog, wait->code);
          wait->reply.resolve("null");
          return G_SOURCE_REMOVE;
        }
        if (++wait->tries > 250) {
          wait->reply.reject("the chooser never selected " + wait->path);
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      },
      new Wait{dialog, path, code, reply}, [](gpointer data) { delete static_cast<Wait*>(data); });
}

gboolean report_load(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  // When a load starts the view may still show the address of the page before it; once
  // committed it shows the new one.
  const auto event = static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1]));
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    tarvelo::console_out(std::string("[Tarvelo] probe load-") +
                         (event == WEBKIT_LOAD_STARTED ? "started " : "committed ") + (uri ? uri : ""));
  }
  return TRUE;
}

// The probe's command table, handed to the shell in place of the back end's.
bool probe_command(std::string_view name, const tarvelo::CallArguments& call_args, const tarvelo::Reply& reply,
                   tarvelo::AppState& state) {
  const nlohmann::json args = call_args.tree();
  if (name == "echo_args") {
    reply.resolve(args.dump());
  } else if (name == "echo_later") {
    state.runtime.spawn([reply, text = args.dump()] { reply.resolve(text); });
  } else if (name == "raw") {
    reply.resolve(R"({"zeta":1,"alpha":[true,null],"mid":{"b":2,"a":1}})");
  } else if (name == "text") {
    reply.resolve(R"("a \"text\" answer")");
  } else if (name == "null") {
    reply.resolve("null");
  } else if (name == "later") {
    state.runtime.spawn([reply] { reply.resolve(R"("later")"); });
  } else if (name == "fail") {
    reply.reject("Cannot read file: \"x\" — é");
  } else if (name == "fail_later") {
    state.runtime.spawn([reply] { reply.reject("failed later"); });
  } else if (name == "throw") {
    throw std::runtime_error("probe threw");
  } else if (name == "emit") {
    const int count = args.value("count", 0);
    tarvelo::EventSink& events = state.events;
    // One worker emits the whole burst, then answers; the page hears "probe:done" last.
    state.runtime.spawn([reply, count, &events] {
      for (int i = 0; i < count; ++i) events.emit("probe:seq", R"({"n":)" + std::to_string(i) + "}");
      events.emit("probe:tricky", R"({"text":"é ✓ \u2028 \"q\" \\ </script><script>alert(1)</script>","n":-12.5,)"
                                  R"("big":9007199254740991,"list":[1,null,true],"nested":{"a":{"b":[]}}})");
      events.emit("probe:done", "{}");
      reply.resolve("null");
    });
  } else if (name == "probe_mode") {
    // The page asks first; from then on every load the web view starts is reported.
    static const bool reporting = g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                                                             &report_load, nullptr, nullptr) != 0;
    (void)reporting;
    const char* mode = std::getenv("TARVELO_PROBE_MODE");
    const char* folder = std::getenv("TARVELO_PROBE_FOLDER");
    reply.resolve(nlohmann::json{{"mode", mode ? mode : "bridge"}, {"folder", folder ? folder : ""}}.dump());
  } else if (name == "probe_dialogs") {
    std::vector<std::string> samples;
    if (args.contains("samples")) samples = args.at("samples").get<std::vector<std::string>>();
    nlohmann::json list = nlohmann::json::array();
    for (GtkDialog* d : open_dialogs()) list.push_back(describe(d, samples));
    reply.resolve(list.dump());
  } else if (name == "probe_answer_dialog") {
    answer_dialog(args, reply);
  } else if (name == "probe_load_uri") {
    // What the web view does with a file dropped on it that the page leaves alone.
    WebKitWebView* view = find_web_view();
    if (!view) return reply.reject("no web view"), true;
    webkit_web_view_load_uri(view, args.at("uri").get<std::string>().c_str());
    reply.resolve("null");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) { return tarvelo::shell::run(argc, argv, probe_command, "/com/tarvelo/probe/dist"); }
