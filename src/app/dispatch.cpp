/*
 * Turns a command name and its call arguments into one call of the matching row in kCommands and
 * one answer on the reply. A row pairs the name with a body, which binds the arguments and calls
 * the implementation, a mode and sometimes an order key. dispatch_command uses the mode and the
 * key to choose where run executes: on the calling thread, in the picture queue, in turn behind
 * other calls on the same file, or directly in the command pool. Queued tasks refer to the shared
 * AppState, so it must outlive them.
 */
#include "app/dispatch.h"

#include <array>

#include "core/command_answer.h"
#include "commands/file_commands.h"
#include "commands/font_commands.h"
#include "pictures/image_commands.h"
#include "app/command_args.h"
#include "app/log_session.h"
#include "app/runtime.h"
#include "models/config.h"
#include "models/deck_candidates.h"
#include "models/deck_info.h"
#include "json/json_writer.h"
#include "models/playing_track.h"
#include "models/playlist.h"
#include "models/ws_status.h"
#include "overlay/broadcast_commands.h"
#include "overlay/ws_state.h"

namespace tarvelo {
namespace {

using Body = CommandAnswer (*)(const CommandArgs&, AppState&);

// Binds one argument, returning the rejection from the enclosing body at the first failure.
// `var` names the variable it declares, which parentheses would not.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define BIND(var, expr)                                                     \
  auto var##_bound = (expr);                                                \
  if (!var##_bound) return std::unexpected(std::move(var##_bound.error())); \
  auto& var = *var##_bound
// NOLINTEND(bugprone-macro-parentheses)

const CommandAnswer kNull = std::string("null");

// Adapts calls that return nothing to the answer type: success becomes the JSON text null, and the
// error text is moved out to become the rejection.
CommandAnswer null_or_error(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return kNull;
}

// The result points into the string held by `s`, so `s` must outlive it. An empty string stays
// present, which write_entry shows as a trailing " - "; only an absent one gives nullopt.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// Session log.
template <auto Write>
CommandAnswer log_command(const CommandArgs& a, AppState& s, const char* message_key) {
  // Arguments are bound in order, so when several are wrong the caller is told about the first one
  // only.
  BIND(category, a.text("category"));
  BIND(message, a.text(message_key));
  BIND(details, a.optional_text("details"));
  // The views passed here point into `details_bound` of this call, which lives until Write has
  // returned.
  return null_or_error(Write(*s.log, category, message, view(details)));
}

CommandAnswer cmd_log_info(const CommandArgs& a, AppState& s) { return log_command<log_info>(a, s, "message"); }
CommandAnswer cmd_log_warning(const CommandArgs& a, AppState& s) { return log_command<log_warning>(a, s, "message"); }
CommandAnswer cmd_log_error(const CommandArgs& a, AppState& s) { return log_command<log_error>(a, s, "message"); }
// The text of an action arrives under the key "action"; the other three log commands read
// "message".
CommandAnswer cmd_log_action(const CommandArgs& a, AppState& s) { return log_command<log_action>(a, s, "action"); }
// Takes no lock: the path is set when the session is constructed and does not change afterwards.
CommandAnswer cmd_get_log_path(const CommandArgs&, AppState& s) { return json_string(s.log->path_text()); }

// Overlay server status and broadcasts.
CommandAnswer cmd_get_ws_status(const CommandArgs&, AppState& s) {
  // One read supplies all three fields, so the answer is not put together from separate reads.
  const auto snapshot = read_ws_state(*s.ws_state);
  return ws_status_to_json(WsStatus{snapshot.ready, snapshot.port, snapshot.connected_clients});
}

CommandAnswer cmd_broadcast_overlay_config(const CommandArgs& a, AppState& s) {
  BIND(payload, a.any("payload"));
  // BIND declares `payload` as a reference into the local result, so the move empties only that
  // local, which is not used again.
  broadcast_overlay_config(*s.broadcaster, std::move(payload));
  return kNull;
}

CommandAnswer cmd_broadcast_playing_update(const CommandArgs& a, AppState& s) {
  BIND(tracks, a.record<PlayingTrackListKind>("tracks"));
  broadcast_playing_update(*s.broadcaster, std::move(tracks));
  return kNull;
}

CommandAnswer cmd_broadcast_deck_candidates(const CommandArgs& a, AppState& s) {
  BIND(candidates, a.record<DeckCandidatesKind>("candidates"));
  broadcast_deck_candidates(*s.broadcaster, std::move(candidates));
  return kNull;
}

CommandAnswer cmd_broadcast_decks_config(const CommandArgs& a, AppState& s) {
  BIND(decks, a.record<DeckInfoListKind>("decks"));
  broadcast_decks_config(*s.broadcaster, std::move(decks));
  return kNull;
}

CommandAnswer cmd_broadcast_recording_status(const CommandArgs& a, AppState& s) {
  BIND(is_recording, a.boolean("isRecording"));
  broadcast_recording_status(*s.broadcaster, is_recording);
  return kNull;
}

CommandAnswer cmd_broadcast_save_result(const CommandArgs& a, AppState& s) {
  BIND(success, a.boolean("success"));
  BIND(message, a.optional_text("message"));
  broadcast_save_result(*s.broadcaster, success, std::move(message));
  return kNull;
}

// Configuration, playlists, validation, autosave.
CommandAnswer cmd_load_config(const CommandArgs&, AppState& s) { return load_config(s.folders); }
CommandAnswer cmd_save_config(const CommandArgs& a, AppState& s) {
  BIND(config, a.record<ConfigKind>("config"));
  return save_config(s.folders, config);
}
CommandAnswer cmd_load_playlist(const CommandArgs& a, AppState&) {
  BIND(path, a.path("path"));
  return load_playlist(path);
}
CommandAnswer cmd_save_playlist(const CommandArgs& a, AppState&) {
  BIND(playlist, a.record<PlaylistKind>("playlist"));
  BIND(path, a.path("path"));
  return save_playlist(playlist, path);
}
// A listing that met a refusal of the system says so in the session log.
RefusalLog refusal_log(const AppState& s) {
  // Copies the log pointer instead of capturing `s`, so the callback keeps no reference to the
  // AppState.
  return [log = s.log](std::string_view message, std::string_view details) {
    // The returned error is dropped so that a failed log write does not fail the listing. Details
    // are passed as present even when empty, so the line then ends in " - ".
    if (log) (void)log->write_entry("WARN", "FILE", message, details);
  };
}

CommandAnswer cmd_list_recent_playlists(const CommandArgs& a, AppState& s) {
  BIND(paths, a.path_list("paths"));
  return list_recent_playlists(paths, refusal_log(s));
}
CommandAnswer cmd_validate_playlist_json(const CommandArgs& a, AppState&) {
  BIND(json, a.text("json"));
  return validate_playlist_json(json);
}
CommandAnswer cmd_load_playlist_validated(const CommandArgs& a, AppState&) {
  BIND(path, a.path("path"));
  return load_playlist_validated(path);
}
CommandAnswer cmd_save_autosave(const CommandArgs& a, AppState& s) {
  BIND(playlist, a.record<PlaylistKind>("playlist"));
  BIND(original_path, a.optional_path("originalPath"));
  return save_autosave(s.folders, playlist, original_path);
}
CommandAnswer cmd_load_autosave(const CommandArgs&, AppState& s) { return load_autosave(s.folders); }
CommandAnswer cmd_delete_autosave(const CommandArgs&, AppState& s) { return delete_autosave(s.folders); }
CommandAnswer cmd_has_autosave(const CommandArgs&, AppState& s) { return has_autosave(s.folders); }

// Fonts and pictures.
CommandAnswer cmd_list_fonts(const CommandArgs&, AppState& s) { return list_fonts(s.folders, refusal_log(s)); }
CommandAnswer cmd_import_font(const CommandArgs& a, AppState& s) {
  BIND(source_path, a.path("sourcePath"));
  return import_font(s.folders, source_path);
}
CommandAnswer cmd_delete_font(const CommandArgs& a, AppState& s) {
  BIND(filename, a.path("filename"));
  return delete_font(s.folders, filename);
}
CommandAnswer cmd_get_fonts_path(const CommandArgs&, AppState& s) { return get_fonts_path(s.folders); }
CommandAnswer cmd_get_font_base64(const CommandArgs& a, AppState& s) {
  BIND(filename, a.path("filename"));
  return get_font_base64(s.folders, filename);
}
CommandAnswer cmd_process_image(const CommandArgs& a, AppState&) {
  BIND(image_data, a.text_argument("imageData"));
  return process_image(image_data.text());
}

#undef BIND

// `picture`: asynchronous, in the runtime's picture queue rather than the command pool, so a
// burst of pictures never holds the threads other commands need.
enum class Mode { sync, async, picture };

// How the calls of one file-writing command are ordered among themselves: the key of the file
// they touch, taken when the call arrives. Commands that touch no file have none.
using OrderKey = std::optional<std::string> (*)(const CallArguments& args, const AppState& state);

// The key depends on the folders alone, so each load_config and save_config shares it and a load
// that arrives after a save runs after that save.
std::optional<std::string> config_file(const CallArguments&, const AppState& s) { return config_order_key(s.folders); }
// The four autosave commands share this key; a has_autosave that arrives after a delete_autosave
// therefore sees the result of the deletion.
std::optional<std::string> autosave_file(const CallArguments&, const AppState& s) {
  return autosave_order_key(s.folders);
}
// Orders the playlist commands by the file named in their "path" argument, so calls on different
// files do not wait for each other.
std::optional<std::string> playlist_file(const CallArguments& args, const AppState&) {
  // The command name is left empty because an error from this lookup is discarded; the body binds
  // "path" again and reports it.
  auto path = CommandArgs("", args).text("path");
  if (!path) return std::nullopt;  // the binding rejects the call
  return file_order_key(*path);
}

struct Command {
  std::string_view name;
  Mode mode;
  Body body;
  // Consulted for Mode::async only, since dispatch_command has already returned for the other two
  // modes. A row may leave it out, and its calls may then overlap or finish in another order than
  // they arrived.
  OrderKey order = nullptr;
};

// Static storage matters here: queued tasks keep a pointer to their row. The log commands are
// sync, so entries sent by one caller are written in the order of its calls.
constexpr auto kCommands = std::to_array<Command>({
    {"log_info", Mode::sync, cmd_log_info},
    {"log_warning", Mode::sync, cmd_log_warning},
    {"log_error", Mode::sync, cmd_log_error},
    {"log_action", Mode::sync, cmd_log_action},
    {"get_log_path", Mode::sync, cmd_get_log_path},
    {"get_ws_status", Mode::sync, cmd_get_ws_status},
    {"broadcast_overlay_config", Mode::sync, cmd_broadcast_overlay_config},
    {"broadcast_playing_update", Mode::async, cmd_broadcast_playing_update},
    {"broadcast_deck_candidates", Mode::async, cmd_broadcast_deck_candidates},
    {"broadcast_decks_config", Mode::async, cmd_broadcast_decks_config},
    {"broadcast_recording_status", Mode::async, cmd_broadcast_recording_status},
    {"broadcast_save_result", Mode::async, cmd_broadcast_save_result},
    {"load_config", Mode::async, cmd_load_config, config_file},
    {"save_config", Mode::async, cmd_save_config, config_file},
    {"load_playlist", Mode::async, cmd_load_playlist, playlist_file},
    {"save_playlist", Mode::async, cmd_save_playlist, playlist_file},
    {"list_recent_playlists", Mode::async, cmd_list_recent_playlists},
    {"validate_playlist_json", Mode::async, cmd_validate_playlist_json},
    {"load_playlist_validated", Mode::async, cmd_load_playlist_validated, playlist_file},
    {"save_autosave", Mode::async, cmd_save_autosave, autosave_file},
    {"load_autosave", Mode::async, cmd_load_autosave, autosave_file},
    {"delete_autosave", Mode::async, cmd_delete_autosave, autosave_file},
    {"has_autosave", Mode::async, cmd_has_autosave, autosave_file},
    {"list_fonts", Mode::async, cmd_list_fonts},
    {"import_font", Mode::async, cmd_import_font},
    {"delete_font", Mode::async, cmd_delete_font},
    {"get_fonts_path", Mode::async, cmd_get_fonts_path},
    {"get_font_base64", Mode::async, cmd_get_font_base64},
    {"process_image", Mode::picture, cmd_process_image},
});
// Adding or removing a row stops the build until this number is changed too, so a row cannot
// vanish unnoticed.
static_assert(kCommands.size() == 29);

// Compares the names exactly, case included, and returns the first match. The pointer stays valid
// for the whole run because it points into the table.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

void run(const Command& command, const CallArguments& args, const Reply& reply, AppState& state) {
  // Declared outside the try block so that the reply is answered after it. An exception thrown
  // while answering is then not caught here and turned into a second answer.
  CommandAnswer answer;
  try {
    answer = command.body(CommandArgs(command.name, args), state);
  } catch (const std::exception& e) {
    // An exception becomes an ordinary rejection: a std::runtime_error("disk full") thrown in
    // load_config is reported as "load_config failed: disk full".
    answer = std::unexpected(std::string(command.name) + " failed: " + e.what());
  }
  if (answer)
    reply.resolve(std::move(*answer));
  else
    reply.reject(std::move(answer.error()));
}

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// The return value says only whether the name is a command. A command that fails still returns
// true, and its failure travels through the reply.
bool dispatch_command(std::string_view name, const CallArguments& args, const Reply& reply, AppState& state) {
  const Command* command = find_command(name);
  if (!command) return false;
  // The body runs on the caller's thread and holds it until the reply is answered, which is why
  // the table keeps this mode for short work.
  if (command->mode == Mode::sync) {
    run(*command, args, reply, state);
    return true;
  }
  // `args` and `reply` are copied because the caller's references may end once this function
  // returns. `state` is captured by reference, and `name` is not needed since the row has its own.
  auto task = [command, args, reply, &state] { run(*command, args, reply, state); };
  // Tested before the order key, so a key given to a picture row would have no effect.
  if (command->mode == Mode::picture) {
    state.runtime.spawn_picture(std::move(task));
    return true;
  }
  // Calls on one file take their turn here, where they arrive, so they run in arrival order.
  if (command->order) {
    // The key is worked out on the calling thread, before anything is queued, because a pool
    // thread could reach it after a later call. Without a key, as for load_playlist with no
    // "path", the call goes on to the plain spawn and its body rejects it.
    if (auto key = command->order(args, state)) {
      // FileOrder decides when the job may start; the callback lets it start jobs on the command
      // pool, so ordered work does not run on the calling thread.
      state.file_order.submit(*key, std::move(task),
                              [&state](FileOrder::Job job) { state.runtime.spawn(std::move(job)); });
      return true;
    }
  }
  state.runtime.spawn(std::move(task));
  return true;
}

}  // namespace tarvelo
