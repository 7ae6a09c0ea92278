// The back end without a window, driven over stdin/stdout: one JSON request per line in,
// one JSON answer or event per line out. Used by the program-level tests and the benchmarks.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <nlohmann/json.hpp>

#include "core/console.h"
#include "core/event_sink.h"
#include "host/input_lines.h"
#include "app/app_state.h"
#include "app/command_args.h"
#include "app/dispatch.h"
#include "app/runtime.h"
#include "app/setup.h"
#include "app/startup.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "pictures/loader_limits.h"

namespace {

class PrintingEventSink final : public tarvelo::EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) noexcept override {
    try {
      tarvelo::console_out(R"({"event":)" + tarvelo::json_string(name) + R"(,"payload":)" + payload_json + "}");
    } catch (...) {
    }
  }
};

// Counts the calls still waiting for their answer, so end of input waits for them.
class PendingCalls {
 public:
  void add() {
    std::lock_guard lock(m_);
    ++n_;
  }
  void done() {
    std::lock_guard lock(m_);
    if (--n_ == 0) cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return n_ == 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  long n_ = 0;
};

// One request: the caller's id as the answer repeats it, the command and its arguments.
struct Request {
  std::string id_text;
  std::string name;
  tarvelo::CallArguments args;
};

std::string refusal_line(std::string_view id_text, std::string_view error) {
  return R"({"id":)" + std::string(id_text) + R"(,"error":)" + tarvelo::json_string(error) + "}";
}

// The request as a tree, as it always was read: for lines the reading without a tree does not
// take, so every refusal keeps its words.
std::expected<Request, std::string> request_from_tree(std::string_view line) {
  // A line refused whole still answers the caller that waits for its id, when the id is readable.
  const auto refused = [&](std::string_view why) {
    return std::unexpected(
        refusal_line(tarvelo::leading_id(line).value_or("null"), "invalid request: " + std::string(why)));
  };
  if (auto refusal = tarvelo::value_tree_nesting_refusal(line)) return refused(*refusal);
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    return refused(e.what());
  }
  const std::string id_text = request.contains("id") ? request["id"].dump() : "null";
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
    return std::unexpected(R"({"id":)" + id_text + R"(,"error":"invalid request: no cmd"})");
  auto args = request.find("args");
  return Request{id_text, request["cmd"].get<std::string>(),
                 args == request.end() ? tarvelo::CallArguments() : tarvelo::CallArguments::from_tree(*args)};
}

// The request read by our reader, its arguments left as text for the command to read.
std::expected<Request, std::string> read_request(std::string line) {
  auto owned = std::make_shared<const std::string>(std::move(line));
  auto call = tarvelo::read_call_text(*owned, owned, "args");
  const std::string_view* cmd = call ? tarvelo::find_member(call->members, "cmd") : nullptr;
  auto name = cmd ? tarvelo::read_whole_text<tarvelo::TextKind>(*cmd) : tarvelo::JsonResult<std::string>();
  if (!cmd || !name) return request_from_tree(*owned);
  const std::string_view* id = tarvelo::find_member(call->members, "id");
  // The id is answered as the tree writes it (`1.0` stays `1.0`, keys sorted): it is small.
  std::string id_text = id ? nlohmann::json::parse(*id).dump() : "null";
  return Request{std::move(id_text), std::move(*name), std::move(call->args)};
}

// Reads one request line and starts its call; the answer is written when the call ends.
void run_request(std::string line, tarvelo::AppState& state, PendingCalls& pending) {
  auto request = read_request(std::move(line));
  if (!request) {
    tarvelo::console_out(request.error());
    return;
  }
  pending.add();
  tarvelo::Reply reply([id_text = request->id_text, &pending](bool ok, const std::string& text) {
    if (ok)
      tarvelo::console_out_parts({R"({"id":)", id_text, R"(,"ok":)", text, "}"});
    else
      tarvelo::console_out(refusal_line(id_text, text));
    pending.done();
  });
  if (!tarvelo::dispatch_command(request->name, request->args, reply, state))
    reply.reject(tarvelo::command_not_found_text(request->name));
}

// Lines of these commands are read off the reader thread when they are long (reading a
// picture's 9 MB line takes milliseconds): they carry megabytes, answer only for themselves and
// take no turn among other calls, so the lines after them need not wait for their reading. Every
// other line is read and started on the reader thread, in arrival order: calls on one file, and
// broadcasts, keep their order. (A line whose first "cmd" names one of these and a later "cmd"
// another, which the reading takes, is read aside all the same: the front-end writes none.)
constexpr std::array<std::string_view, 2> kReadAsideCommands = {"process_image", "validate_playlist_json"};
// Shorter lines cost less to read than to hand over.
constexpr std::size_t kReadAsideBytes = std::size_t{64} * 1024;

bool reads_aside(std::string_view head) {
  const auto name = tarvelo::leading_command(head);
  return name && std::ranges::find(kReadAsideCommands, *name) != kReadAsideCommands.end();
}

}  // namespace

// An exception that gets this far ends the host through std::terminate, whose message is what
// the tests that drive it should see.
int main() {  // NOLINT(bugprone-exception-escape)
  tarvelo::set_signal_dispositions();
  tarvelo::raise_open_file_limit();
  tarvelo::retain_freed_memory();
  tarvelo::limit_image_loaders();
  PrintingEventSink events;
  tarvelo::Runtime runtime;
  tarvelo::AppState state{events, runtime};
  if (auto ready = tarvelo::setup_backend(state); !ready) {
    tarvelo::console_err(ready.error());
    return 1;
  }
  PendingCalls pending;
  // Set after the runtime started its threads, which keep the usual turns.
  tarvelo::request_short_slice(tarvelo::Runtime::kPromptSliceMicroseconds);

  // Long lines read aside are read one at a time, in arrival order, on the command pool.
  auto aside = boost::asio::make_strand(runtime.io());
  tarvelo::InputLines input(STDIN_FILENO);
  while (auto line = input.next()) {
    if (line->blank()) continue;
    if (line->size() >= kReadAsideBytes && reads_aside(line->head())) {
      pending.add();
      boost::asio::post(aside, [line = std::move(*line), &state, &pending]() mutable {
        run_request(std::move(line).join(), state, pending);
        pending.done();
      });
      continue;
    }
    run_request(std::move(*line).join(), state, pending);
  }
  pending.wait_all();
  // Worker threads may still hold overlay connections; end without running static destructors.
  std::_Exit(0);
}
