/*
 * Finds a command by name in a fixed table and runs its body, on the calling thread or on a
 * runtime worker as the table says. A body reads its arguments through CommandArgs, works on the
 * shared state and returns JSON text or an error text, which run passes on as a resolve or a
 * reject. The log commands dereference the state's log session, so setup must have stored it
 * before the first call is dispatched.
 */
#include "lib/dispatch.h"

#include <array>

#include "lib/command_args.h"
#include "lib/log_session.h"

namespace tarvelo {
namespace {

// A command's answer: its compact JSON text, or the error text that rejects the call.
using Answer = std::expected<std::string, std::string>;
using Body = Answer (*)(const CommandArgs&, AppState&);

// Binds one argument, returning the rejection from the enclosing body at the first failure.
#define BIND(var, expr)                                                   \
  auto var##_bound = (expr);                                              \
  if (!var##_bound) return std::unexpected(std::move(var##_bound.error())); \
  auto& var = *var##_bound

// A success without a result still needs a JSON text to resolve with, which is null.
Answer null_or_error(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::string("null");
}

// With the replace handler, bytes that are not UTF-8 become U+FFFD. The library's default handler
// would throw on them.
std::string json_text(std::string_view s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The view borrows the characters, so the string passed in must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

template <auto Write>
Answer log_command(const CommandArgs& a, AppState& s, const char* message_key) {
  // The order of the bindings decides which error is reported when several arguments are wrong:
  // category first, then the message, then details. The bound values live to the end of the body,
  // which keeps the view of details valid during the write.
  BIND(category, a.text("category"));
  BIND(message, a.text(message_key));
  BIND(details, a.optional_text("details"));
  return null_or_error(Write(*s.log, category, message, view(details)));
}

Answer cmd_log_info(const CommandArgs& a, AppState& s) { return log_command<log_info>(a, s, "message"); }
Answer cmd_log_warning(const CommandArgs& a, AppState& s) { return log_command<log_warning>(a, s, "message"); }
Answer cmd_log_error(const CommandArgs& a, AppState& s) { return log_command<log_error>(a, s, "message"); }
Answer cmd_log_action(const CommandArgs& a, AppState& s) { return log_command<log_action>(a, s, "action"); }
Answer cmd_get_log_path(const CommandArgs&, AppState& s) { return json_text(s.log->path_text()); }

struct Command {
  std::string_view name;
  bool async;
  Body body;
};

constexpr auto kCommands = std::to_array<Command>({
    {"log_info", false, cmd_log_info},
    {"log_warning", false, cmd_log_warning},
    {"log_error", false, cmd_log_error},
    {"log_action", false, cmd_log_action},
    {"get_log_path", false, cmd_get_log_path},
});

// Matches the exact name. The result points into the constant table, so a queued task may keep it.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

void run(const Command& command, const nlohmann::json& args, const Reply& reply, AppState& state) {
  Answer answer;
  // A standard exception becomes a rejection such as "log_info failed: ...", so the caller still
  // gets its answer.
  try {
    answer = command.body(CommandArgs(command.name, args), state);
  } catch (const std::exception& e) {
    answer = std::unexpected(std::string(command.name) + " failed: " + e.what());
  }
  if (answer)
    reply.resolve(std::move(*answer));
  else
    reply.reject(std::move(answer.error()));
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool dispatch_command(std::string_view name, const nlohmann::json& args, const Reply& reply, AppState& state) {
  const Command* command = find_command(name);
  if (!command) return false;
  if (!command->async) {
    run(*command, args, reply, state);
  } else {
    // The task may run after this function has returned, so it holds its own copies of the
    // arguments and the reply. The state is captured by reference and must outlive the task.
    state.runtime.spawn([command, args, reply, &state] { run(*command, args, reply, state); });
  }
  return true;
}

}  // namespace tarvelo
