/*
 * Serves the page's calls for native dialogs, for opening addresses and for the close guard, and
 * shows the boxes of its alert() and confirm(). A call is looked up by name in one table, checked
 * against the dialog grants and passed to a member that validates its arguments before acting.
 * Dialogs are shown without a nested loop: the function returns at once, and a response callback
 * holding a copy of the reply answers later. Addresses are checked against the granted patterns
 * before a launch, whether they come from a command or from a navigation.
 */
#include "shell/shell_facilities.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/command_args.h"
#include "app/dispatch.h"
#include "json/json_writer.h"
#include "shell/software_drawing.h"

namespace tarvelo::shell {
namespace {

// A heap-held callback for a GTK signal, freed with the connection.
template <class F>
void connect_once(gpointer instance, const char* signal, GCallback trampoline, F callback) {
  // GLib runs the deleter when the connection ends. Nothing here disconnects after the first
  // signal; the response callbacks below end the connection by destroying their dialog.
  g_signal_connect_data(
      instance, signal, trampoline, new F(std::move(callback)),
      [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, GConnectFlags{});
}

using ResponseCallback = std::function<void(GtkDialog*, int)>;

void on_response(GtkDialog* dialog, int response, gpointer data) {
  (*static_cast<ResponseCallback*>(data))(dialog, response);
}

void on_response_once(GtkDialog* dialog, ResponseCallback callback) {
  connect_once(dialog, "response", G_CALLBACK(on_response), std::move(callback));
}

// One entry of the dialog's filter list; the patterns are globs ready for GTK.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// Reads the optional `filters` argument. Absent or null gives an empty list, so the dialog gets no
// filter; the first malformed entry fails the whole call, before any widget exists.
std::expected<std::vector<FileFilter>, std::string> read_filters(const CommandArgs& args, const nlohmann::json& json) {
  std::vector<FileFilter> filters;
  if (!json.contains("filters") || json.at("filters").is_null()) return filters;
  const nlohmann::json& list = json.at("filters");
  if (!list.is_array()) return std::unexpected(args.invalid("filters", "expected an array of filters"));
  for (const nlohmann::json& item : list) {
    if (!item.is_object() || !item.contains("name") || !item.at("name").is_string() || !item.contains("extensions") ||
        !item.at("extensions").is_array())
      return std::unexpected(args.invalid("filters", "each filter needs a name and a list of extensions"));
    FileFilter filter{item.at("name").get<std::string>(), {}};
    for (const nlohmann::json& ext : item.at("extensions")) {
      if (!ext.is_string()) return std::unexpected(args.invalid("filters", "an extension is not a text"));
      const std::string text = ext.get<std::string>();
      // A lone "*" is kept as the pattern that matches every file; any other text goes through
      // extension_pattern, whose empty result marks it as unusable.
      const std::string pattern = text == "*" ? "*" : extension_pattern(text);
      if (pattern.empty()) return std::unexpected(args.invalid("filters", "unusable extension \"" + text + "\""));
      filter.patterns.push_back(pattern);
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// A path for the page, which speaks UTF-8 only.
std::optional<std::string> page_path(const char* filename) {
  // File names may hold bytes that do not convert. The result is then empty rather than a repaired
  // text, which would name a different file.
  gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  if (!utf8) return std::nullopt;
  std::string out = utf8;
  g_free(utf8);
  return out;
}

// The boxes block input to their parent window and go away with it.
constexpr auto kBoxFlags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);

constexpr const char* kPathNotUtf8 = "The chosen path cannot be shown as text (not UTF-8)";

}  // namespace

// Each row gives the command name, the dialog grant it needs (null for none) and the member that
// answers it. "dialog_open" needs the grant "open", while "open_url" has no dialog grant and
// checks the address itself. Both serves and handle read this table, so a new row is enough to
// route a new command.
const ShellFacilities::Facility ShellFacilities::kFacilities[] = {
    {"dialog_open", "open", &ShellFacilities::dialog_open},
    {"dialog_save", "save", &ShellFacilities::dialog_save},
    {"dialog_message", "message", &ShellFacilities::dialog_message},
    {"dialog_confirm", "confirm", &ShellFacilities::dialog_confirm},
    {"open_url", nullptr, &ShellFacilities::open_url},
    {"set_close_guard", nullptr, &ShellFacilities::set_close_guard},
    {"close_ready", nullptr, &ShellFacilities::close_ready},
};

bool ShellFacilities::serves(std::string_view name) {
  return std::ranges::find(kFacilities, name, &Facility::name) != std::end(kFacilities);
}

void ShellFacilities::handle(std::string_view name, const CallArguments& args, const Reply& reply) {
  const auto facility = std::ranges::find(kFacilities, name, &Facility::name);
  // Looked up again rather than relying on an earlier serves call, so an unknown name gets a
  // rejection instead of a read past the table.
  if (facility == std::end(kFacilities)) return reply.reject(command_not_found_text(name));
  if (facility->dialog && !grants_.dialogs.contains(facility->dialog))
    return reply.reject("The " + std::string(facility->dialog) + " dialog is not granted to this window");
  (this->*facility->answer)(args, reply);
}

// Validates all arguments first, so the early rejections leave no widget behind, then builds the
// chooser and leaves the answer to its response callback.
void ShellFacilities::open_file_dialog(bool save, const CallArguments& call_args, const Reply& reply) {
  const std::string command = save ? "dialog_save" : "dialog_open";
  const CommandArgs args(command, call_args);
  const nlohmann::json json = call_args.tree();
  auto filters = read_filters(args, json);
  if (!filters) return reply.reject(filters.error());
  auto default_path = args.optional_text("defaultPath");
  if (!default_path) return reply.reject(default_path.error());
  bool multiple = false;
  // A save dialog ignores `multiple`, and null counts as left out; in both cases a single path is
  // answered.
  if (!save && json.contains("multiple") && !json.at("multiple").is_null()) {
    auto flag = args.boolean("multiple");
    if (!flag) return reply.reject(flag.error());
    multiple = *flag;
  }

  // No title of our own: the system's wording shows, as the page asks.
  GtkWidget* widget = gtk_file_chooser_dialog_new(
      nullptr, parent_, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // GTK asks before an existing file is accepted, so a chosen path has already been confirmed by
  // the user.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const auto& f : *filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // The default path only sets where the dialog starts. One that cannot be converted to the file
  // name encoding is skipped, and the dialog still opens.
  if (*default_path && !(*default_path)->empty()) {
    gchar* local = g_filename_from_utf8((*default_path)->c_str(), -1, nullptr, nullptr, nullptr);
    if (local) {
      const bool absolute = g_path_is_absolute(local);
      if (save) {
        // Saving splits the path: /music/live.json opens /music with "live.json" as the proposed
        // name, while a relative sets/live.json gives only the name.
        gchar* base = g_path_get_basename(local);
        if (absolute) {
          gchar* folder = g_path_get_dirname(local);
          gtk_file_chooser_set_current_folder(chooser, folder);
          g_free(folder);
        }
        // The name field takes UTF-8, unlike the folder and file setters, which take the file name
        // encoding; hence the conversion back.
        gchar* base_utf8 = g_filename_to_utf8(base, -1, nullptr, nullptr, nullptr);
        if (base_utf8) gtk_file_chooser_set_current_name(chooser, base_utf8);
        g_free(base_utf8);
        g_free(base);
      } else if (absolute) {
        // An existing directory is opened itself, and any other absolute path is selected as a
        // file. Relative paths are ignored when opening.
        if (g_file_test(local, G_FILE_TEST_IS_DIR))
          gtk_file_chooser_set_current_folder(chooser, local);
        else
          gtk_file_chooser_set_filename(chooser, local);
      }
      g_free(local);
    }
  }

  // Captured by value, because open_file_dialog has returned long before the user responds.
  on_response_once(GTK_DIALOG(widget), [reply, multiple](GtkDialog* dialog, int response) {
    // Nothing chosen (Cancel, Escape, the window closed) answers null.
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      nlohmann::json paths = nlohmann::json::array();
      // One path that cannot be shown as text rejects the whole answer, so the page does not get a
      // selection with files silently left out.
      bool readable = true;
      for (GSList* f = files; f; f = f->next) {
        auto path = page_path(static_cast<const char*>(f->data));
        if (!path)
          readable = false;
        else
          paths.push_back(*path);
      }
      // Frees the path strings together with the list nodes.
      g_slist_free_full(files, g_free);
      if (!readable) {
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return reply.reject(kPathNotUtf8);
      }
      // With `multiple` the answer is an array even for one file, ["/a.mp3"]; without it, the bare
      // text "/a.mp3".
      if (multiple)
        answer = paths;
      else if (!paths.empty())
        answer = paths.front();
    }
    // Destroying the dialog ends the connection that owns this callback, but GLib holds the
    // closure while it runs, so the captured reply is still valid on the next line.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    reply.resolve(compact_json(answer));
  });
  gtk_widget_show(widget);
}

// Shows the box behind both dialog_message and dialog_confirm; `confirm` picks the buttons, the
// default icon and the form of the answer.
void ShellFacilities::message_box(bool confirm, const CallArguments& call_args, const Reply& reply) {
  const CommandArgs args(confirm ? "dialog_confirm" : "dialog_message", call_args);
  auto message = args.text("message");
  if (!message) return reply.reject(message.error());
  auto title = args.optional_text("title");
  if (!title) return reply.reject(title.error());
  auto kind = args.optional_text("kind");
  if (!kind) return reply.reject(kind.error());
  // The icon follows `confirm` unless `kind` is warning or error. A confirm box with kind "info"
  // therefore keeps the question icon.
  GtkMessageType type = confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
  if (*kind && **kind == "warning")
    type = GTK_MESSAGE_WARNING;
  else if (*kind && **kind == "error")
    type = GTK_MESSAGE_ERROR;
  else if (*kind && **kind != "info")
    return reply.reject(args.invalid("kind", "expected info, warning or error"));

  // The text is passed through "%s" so that a percent sign in it, as in "100% done", is not read
  // as a format directive.
  GtkWidget* box = gtk_message_dialog_new(parent_, kBoxFlags, type, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                          "%s", message->c_str());
  gtk_window_set_title(GTK_WINDOW(box), *title ? (*title)->c_str() : title_.c_str());
  on_response_once(GTK_DIALOG(box), [reply, confirm](GtkDialog* dialog, int response) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Only the OK button counts as true; Cancel, Escape and closing the box give false. A plain
    // message answers null whatever the response.
    reply.resolve(confirm ? (response == GTK_RESPONSE_OK ? "true" : "false") : "null");
  });
  gtk_widget_show(box);
}

// Handles alert and confirm and returns true for them; for other kinds it returns false without
// showing anything, which leaves them to the caller.
bool ShellFacilities::show_script_dialog(WebKitScriptDialog* dialog) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* box = gtk_message_dialog_new(parent_, kBoxFlags, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), title_.c_str());
  // The page waits in alert() until the box is closed; the shell's loop goes on meanwhile.
  webkit_script_dialog_ref(dialog);
  // The reference taken above keeps the script dialog alive until this callback. The choice must
  // be recorded before the close, since closing lets the page's script go on with the result; the
  // reference is dropped last.
  on_response_once(GTK_DIALOG(box), [dialog, confirm](GtkDialog* shown, int response) {
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    gtk_widget_destroy(GTK_WIDGET(shown));
  });
  gtk_widget_show(box);
  return true;
}

namespace {

// Travels through the asynchronous launch. The reply is empty when no command of the page waits
// for the result.
struct LaunchJob {
  std::optional<Reply> reply;
};

void launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes the job back from GLib, so it is freed on each way out, including the return without a
  // reply.
  std::unique_ptr<LaunchJob> job(static_cast<LaunchJob*>(data));
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri_finish(result, &error);
  // Copied before the error is cleared, since the message belongs to it.
  const std::string why = error ? error->message : "no program opens this address";
  g_clear_error(&error);
  if (!job->reply) return;
  if (ok)
    job->reply->resolve("null");
  else
    job->reply->reject(why);
}

void launch_default(GtkWindow* parent, const std::string& url, std::optional<Reply> reply) {
  // Without a parent the default display is used, and without any display a plain launch context,
  // so the launch is still attempted.
  GdkDisplay* display = parent ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  GAppLaunchContext* context =
      display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : g_app_launch_context_new();
  // Removes these variables from the environment of the launched program only; this process keeps
  // its own.
  for (const char* name : software_drawing_switches()) g_app_launch_context_unsetenv(context, name);
  g_app_info_launch_default_for_uri_async(url.c_str(), context, nullptr, &launched, new LaunchJob{std::move(reply)});
  g_object_unref(context);
}

}  // namespace

// Rejects a refused address at once; otherwise the reply is settled in launched, when the launch
// has succeeded or failed.
void ShellFacilities::open_url(const CallArguments& call_args, const Reply& reply) {
  const CommandArgs args("open_url", call_args);
  auto url = args.text("url");
  if (!url) return reply.reject(url.error());
  if (auto allowed = check_open_url(*url, grants_.open_url_patterns); !allowed) return reply.reject(allowed.error());
  launch_default(parent_, *url, reply);
}

void ShellFacilities::set_close_guard(const CallArguments& call_args, const Reply& reply) {
  const CommandArgs args("set_close_guard", call_args);
  auto active = args.boolean("active");
  if (!active) return reply.reject(active.error());
  // The state changes before the answer goes out, so the page's next step already finds the guard
  // as it asked.
  close_guard_.set_active(*active);
  reply.resolve("null");
}

void ShellFacilities::close_ready(const CallArguments&, const Reply& reply) {
  // Answered first: closing takes the page, and its pending calls, with it.
  reply.resolve("null");
  close_guard_.page_ready();
}

// Opens an address for which no command is waiting: one that the patterns refuse is dropped
// silently, and so is the outcome of the launch.
void ShellFacilities::open_outside(const std::string& url) {
  if (check_open_url(url, grants_.open_url_patterns)) launch_default(parent_, url, std::nullopt);
}

}  // namespace tarvelo::shell
