// The back end without a window, driven over stdin/stdout: one JSON request per line in,
// one JSON answer or event per line out. Used by the program-level tests and the benchmarks.
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/console.h"
#include "core/event_sink.h"
#include "lib/app_state.h"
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

// One request line as a tree, or why it is refused.
std::expected<nlohmann::json, std::string> parse_request(std::string_view line) {
  if (auto refusal = tarvelo::value_tree_nesting_refusal(line)) return std::unexpected(std::move(*refusal));
  try {
    return nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  tarvelo::raise_open_file_limit();
  PrintingEventSink events;
  tarvelo::Runtime runtime;
  tarvelo::AppState state{events, runtime};
  if (auto ready = tarvelo::setup_backend(state); !ready) {
    tarvelo::console_err(ready.error());
    return 1;
  }
  PendingCalls pending;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_request(line);
    if (!parsed) {
      tarvelo::console_out(R"({"id":null,"error":)" + tarvelo::json_string("invalid request: " + parsed.error()) + "}");
      continue;
    }
    nlohmann::json& request = *parsed;
    const nlohmann::json id = request.contains("id") ? request["id"] : nlohmann::json();
    const std::string id_text = id.dump();
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      tarvelo::console_out(R"({"id":)" + id_text + R"(,"error":"invalid request: no cmd"})");
      continue;
    }
    const std::string name = request["cmd"].get<std::string>();
    const nlohmann::json args = request.value("args", nlohmann::json::object());

    pending.add();
    tarvelo::Reply reply([id_text, &pending](bool ok, std::string text) {
      if (ok)
        tarvelo::console_out(R"({"id":)" + id_text + R"(,"ok":)" + text + "}");
      else
        tarvelo::console_out(R"({"id":)" + id_text + R"(,"error":)" + tarvelo::json_string(text) + "}");
      pending.done();
    });
    if (!tarvelo::dispatch_command(name, args, reply, state)) reply.reject(tarvelo::command_not_found_text(name));
  }
  pending.wait_all();
  // Worker threads may still hold overlay connections; end without running static destructors.
  std::_Exit(0);
}
