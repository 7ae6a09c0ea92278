// The back end without a window, driven over stdin/stdout: one JSON request per line in,
// one JSON answer or event per line out. Used by the program-level tests and the benchmarks.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/console.h"
#include "core/event_sink.h"
#include "core/large_buffer.h"
#include "lib/app_state.h"
#include "lib/command_args.h"
#include "lib/dispatch.h"
#include "lib/runtime.h"
#include "lib/setup.h"
#include "lib/startup.h"
#include "models/json_value.h"
#include "models/json_writer.h"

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

// Standard input as lines, read in large blocks: a playlist's request is megabytes on one line.
class InputLines {
 public:
  // When standard input is a pipe, a larger one lets a request of megabytes arrive in a few
  // reads instead of one for every 64 KiB; where the system refuses, the default stays.
  InputLines() { ::fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(kBlock)); }

  // The next line without its line feed, or nothing at the end of input.
  std::optional<std::string> next() {
    for (;;) {
      const auto end = pending_.find('\n', scanned_);
      if (end != std::string::npos) return take(end, end + 1);
      if (at_end_) return start_ < pending_.size() ? std::optional(take(pending_.size(), pending_.size())) : std::nullopt;
      // What is left is the start of one line: move it to the front before reading on.
      pending_.erase(0, start_);
      start_ = 0;
      scanned_ = pending_.size();
      read_block();
    }
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  // A long line moves out whole and what follows it, less than a block, is copied; a short one
  // is copied out and the buffer kept.
  std::string take(std::size_t line_end, std::size_t rest_start) {
    std::string line;
    if (start_ == 0 && line_end > pending_.size() - rest_start) {
      std::string rest = pending_.substr(rest_start);
      pending_.resize(line_end);
      line = std::exchange(pending_, std::move(rest));
      rest_start = 0;
    } else {
      line = pending_.substr(start_, line_end - start_);
    }
    start_ = scanned_ = rest_start;
    return line;
  }

  void read_block() {
    const std::size_t old = pending_.size();
    // A line of megabytes grows the buffer several times: each new one is taken in large pages.
    if (old + kBlock > pending_.capacity()) tarvelo::reserve_large(pending_, std::max(2 * pending_.capacity(), old + kBlock));
    ssize_t got = 0;
    pending_.resize_and_overwrite(old + kBlock, [&](char* data, std::size_t) {
      do got = ::read(STDIN_FILENO, data + old, kBlock);
      while (got < 0 && errno == EINTR);
      return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    if (got <= 0) at_end_ = true;
  }

  std::string pending_;
  std::size_t start_ = 0;    // where the next line starts
  std::size_t scanned_ = 0;  // where the search for its end goes on
  bool at_end_ = false;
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
  if (auto refusal = tarvelo::value_tree_nesting_refusal(line))
    return std::unexpected(refusal_line("null", "invalid request: " + *refusal));
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(refusal_line("null", "invalid request: " + std::string(e.what())));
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

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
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

  InputLines input;
  while (auto line = input.next()) {
    if (line->find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = read_request(std::move(*line));
    if (!request) {
      tarvelo::console_out(request.error());
      continue;
    }
    pending.add();
    tarvelo::Reply reply([id_text = request->id_text, &pending](bool ok, std::string text) {
      if (ok)
        tarvelo::console_out_parts({R"({"id":)", id_text, R"(,"ok":)", text, "}"});
      else
        tarvelo::console_out(refusal_line(id_text, text));
      pending.done();
    });
    if (!tarvelo::dispatch_command(request->name, request->args, reply, state))
      reply.reject(tarvelo::command_not_found_text(request->name));
  }
  pending.wait_all();
  // Worker threads may still hold overlay connections; end without running static destructors.
  std::_Exit(0);
}
