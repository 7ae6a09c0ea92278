#include "overlay/overlay_server.h"

#include <sys/resource.h>

#include <filesystem>

#include "overlay/broadcast_commands.h"
#include "overlay/http_responder.h"
#include "overlay/beast_test_client.h"
#include "overlay/qr_code.h"

namespace tarvelo::testing {
namespace {

constexpr std::size_t kKiB = 1024;

std::string listening_line(std::uint16_t port) {
  const std::string p = std::to_string(port);
  return "WebSocket + HTTP overlay server listening on ws://127.0.0.1:" + p + " and http://127.0.0.1:" + p + "/trvl";
}

std::string http_exchange(std::uint16_t port, std::string_view request, std::string* peer = nullptr) {
  RawClient raw;
  if (raw.connect(port)) return "<no connection>";
  if (peer) *peer = raw.local_address();
  if (!request.empty() && raw.write(request)) return "<write failed>";
  raw.shutdown_send();
  return raw.read_all();
}

// --- start -------------------------------------------------------------------------------

// Connects `raw` to the server and completes its WebSocket upgrade.
void upgrade(RawClient& raw, const ServerHarness& server) {
  ASSERT_FALSE(raw.connect(server.port));
  ASSERT_FALSE(raw.write(upgrade_request()));
  ASSERT_NE(raw.read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
}

TEST(OverlayServerStart, PublishesPortThenReadyThenTellsTheFrontEnd) {
  ServerHarness server;
  auto before = read_ws_state(*server.state);
  EXPECT_FALSE(before.ready);
  EXPECT_EQ(before.port, 9876);
  EXPECT_EQ(before.connected_clients, 0u);

  ASSERT_TRUE(server.start());
  auto after = read_ws_state(*server.state);
  EXPECT_TRUE(after.ready);
  EXPECT_NE(after.port, 0);
  EXPECT_EQ(server.events.events(),
            (std::vector<RecordedEvent>{
                {"ws:server-status", R"({"connected_clients":0,"port":)" + std::to_string(server.port) + "}"}}));
  EXPECT_EQ(lines_of(server.console.out()), std::vector<std::string>{listening_line(server.port)});
  EXPECT_EQ(server.console.err(), "");
}

// These two bind the fixed ports: they must never run beside each other or beside another
// program's use of 9876-9878.
TEST(OverlayFixedPorts, FallsBackToTheNextPortWhileTheFirstIsHeld) {
  net::io_context io;
  tcp::acceptor holder(io);
  error_code ec;
  holder.open(tcp::v4(), ec);
  holder.set_option(tcp::acceptor::reuse_address(true), ec);
  holder.bind({net::ip::address_v4::loopback(), 9876}, ec);
  ASSERT_FALSE(ec) << "port 9876 is taken by someone else: " << ec.message();
  holder.listen();

  ServerHarness server;
  ASSERT_TRUE(server.start(kOverlayPorts));
  EXPECT_EQ(server.port, 9877);
  EXPECT_EQ(read_ws_state(*server.state).port, 9877);
  EXPECT_EQ(lines_of(server.console.err()), std::vector<std::string>{"Port 9876 unavailable: Address already in use"});
  EXPECT_EQ(lines_of(server.console.out()), std::vector<std::string>{listening_line(9877)});
  EXPECT_EQ(server.events.events(),
            (std::vector<RecordedEvent>{{"ws:server-status", R"({"connected_clients":0,"port":9877})"}}));

  RawClient http;
  ASSERT_FALSE(http.connect(9877));
  ASSERT_FALSE(http.write("GET /trvl/config.js HTTP/1.1\r\n\r\n"));
  EXPECT_NE(http.read_all().find("websocketUrl: 'ws://localhost:9877',"), std::string::npos);
}

TEST(OverlayFixedPorts, NoFreePortIsAStartErrorThatLeavesTheStateUntouched) {
  net::io_context io;
  std::vector<tcp::acceptor> holders;
  for (std::uint16_t port : kOverlayPorts) {
    tcp::acceptor& a = holders.emplace_back(io);
    error_code ec;
    a.open(tcp::v4(), ec);
    a.set_option(tcp::acceptor::reuse_address(true), ec);  // a connection of an earlier test may linger in TIME_WAIT
    a.bind({net::ip::address_v4::loopback(), port}, ec);
    ASSERT_FALSE(ec) << "port " << port << " is taken by someone else: " << ec.message();
    a.listen();
  }
  ServerHarness server;
  auto result = server.start(kOverlayPorts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not bind to any WebSocket port");
  EXPECT_EQ(lines_of(server.console.err()),
            (std::vector<std::string>{"Port 9876 unavailable: Address already in use",
                                      "Port 9877 unavailable: Address already in use",
                                      "Port 9878 unavailable: Address already in use"}));
  EXPECT_EQ(server.console.out(), "");
  EXPECT_TRUE(server.events.events().empty());
  auto status = read_ws_state(*server.state);
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.port, 9876);
}

// Running out of descriptors makes accepting fail for a while; the server, which said it is
// ready, must keep its port and take connections again once descriptors are free.
TEST(OverlayServerStart, KeepsAcceptingAfterAcceptFails) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  // Every client's own io_context needs descriptors too: make them all before the limit.
  std::vector<std::unique_ptr<RawClient>> clients;
  clients.reserve(64);
  for (int i = 0; i < 64; ++i) clients.push_back(std::make_unique<RawClient>());
  net::io_context poll_io;
  net::steady_timer poll_timer(poll_io);

  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  std::size_t open_now = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++open_now;
  }
  rlimit tight = original;
  tight.rlim_cur = open_now + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  auto accept_failed = [&] { return !lines_starting(server.console.err(), "WebSocket accept error: ").empty(); };
  for (auto& client : clients)
    if (accept_failed() || client->connect(server.port)) break;  // the server ran out, or this side did
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!accept_failed() && std::chrono::steady_clock::now() < deadline) {
    poll_timer.expires_after(10ms);  // re-reads the captured console until the line shows
    poll_timer.wait();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  ASSERT_TRUE(accept_failed()) << "accepting never failed";
  EXPECT_EQ(lines_starting(server.console.err(), "WebSocket accept error: ").front(),
            "WebSocket accept error: Too many open files");
  clients.clear();

  EXPECT_EQ(http_exchange(server.port, "GET /nothing HTTP/1.1\r\n\r\n"), std::string(kHttpNotFound));
  EXPECT_TRUE(read_ws_state(*server.state).ready);
}

// --- admission ---------------------------------------------------------------------------

TEST(OverlayAdmission, OriginRuleOverRealConnections) {
  struct Case {
    std::optional<std::string> origin;
    bool admitted;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"null", false},
      {"tarvelo://localhost", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1", true},
      {"https://localhost", false},
      {"http://localhost.evil.example", false},
      {"http://evil.example", false},
  };
  ServerHarness server;
  ASSERT_TRUE(server.start());
  std::size_t admitted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("<no origin>"));
    WsClient client;
    const error_code ec = client.connect(server.port, c.origin);
    if (c.admitted) {
      ASSERT_FALSE(ec) << ec.message();
      ++admitted;
      ASSERT_TRUE(server.events.wait_for_event({"ws:client-connected", count_payload(1)}));
      ASSERT_TRUE(client.close() == error_code{});
      ASSERT_TRUE(server.events.wait_for_count("ws:client-disconnected", admitted));
    } else {
      EXPECT_TRUE(ec) << "refused without an answer";
      EXPECT_TRUE(has_line(server.console.err(), "[WS] Rejected connection from " + client.local_address() +
                                                     " (forbidden origin: Some(\"" + *c.origin + "\"))"));
    }
  }
  EXPECT_EQ(server.events.named("ws:client-connected").size(), admitted);
  EXPECT_EQ(server.state->connected_clients.load(), 0u);
}

TEST(OverlayAdmission, TwentyFirstClientIsRefusedAndTheNextPlaceGoesToANewcomer) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 1; i <= 20; ++i) {
    auto& c = clients.emplace_back(std::make_unique<WsClient>());
    ASSERT_FALSE(c->connect(server.port)) << "client " << i;
    ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", static_cast<std::size_t>(i)));
  }
  std::vector<RecordedEvent> expected{
      {"ws:server-status", R"({"connected_clients":0,"port":)" + std::to_string(server.port) + "}"}};
  for (int i = 1; i <= 20; ++i)
    expected.push_back({"ws:client-connected", count_payload(static_cast<std::uint64_t>(i))});
  EXPECT_EQ(server.events.events(), expected);

  WsClient refused;
  EXPECT_TRUE(refused.connect(server.port));
  EXPECT_TRUE(has_line(server.console.err(),
                       "[WS] Rejected connection from " + refused.local_address() + " (max clients reached: 20)"));
  EXPECT_EQ(server.state->connected_clients.load(), 20u);
  EXPECT_EQ(server.events.events(), expected) << "a refused client makes no event";

  ASSERT_FALSE(clients[4]->close());
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(19)}));
  WsClient newcomer;
  ASSERT_FALSE(newcomer.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 21));
  EXPECT_EQ(server.events.named("ws:client-connected").back().payload, count_payload(20));
  EXPECT_TRUE(
      has_line(server.console.out(), "New WebSocket connection from: " + newcomer.local_address() + " (total: 20)"));
  EXPECT_TRUE(has_line(server.console.out(), "Client disconnected (remaining: 19)"));
}

TEST(OverlayAdmission, AdmissionIsOneStepEvenWhenManyArriveTogether) {
  ServerHarness server(4);
  ASSERT_TRUE(server.start());
  constexpr int N = 40;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  std::vector<std::unique_ptr<WsClient>> clients(N);
  for (int i = 0; i < N; ++i) {
    clients[i] = std::make_unique<WsClient>();
    threads.emplace_back([&, i] {
      if (!clients[i]->connect(server.port)) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
  EXPECT_EQ(server.state->connected_clients.load(), 20u);
  auto connected = server.events.named("ws:client-connected");
  ASSERT_EQ(connected.size(), 20u);
  std::vector<std::string> payloads;
  payloads.reserve(connected.size());
  for (auto& e : connected) payloads.push_back(e.payload);
  std::sort(payloads.begin(), payloads.end());
  std::vector<std::string> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(count_payload(static_cast<std::uint64_t>(i)));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(payloads, expected) << "every number from 1 to 20 taken exactly once";
  EXPECT_EQ(lines_starting(server.console.err(), "[WS] Rejected connection from ").size(), 20u);
}

TEST(OverlayAdmission, UpgradeWithoutAValidHandshakeIsCountedInAndOut) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient raw;
  ASSERT_FALSE(raw.connect(server.port));
  ASSERT_FALSE(raw.write("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n"));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-disconnected", 1));
  EXPECT_EQ(server.events.events(),
            (std::vector<RecordedEvent>{
                {"ws:server-status", R"({"connected_clients":0,"port":)" + std::to_string(server.port) + "}"},
                {"ws:client-connected", count_payload(1)},
                {"ws:client-disconnected", count_payload(0)}}));
  EXPECT_EQ(lines_starting(server.console.err(), "WebSocket handshake error: ").size(), 1u);
  EXPECT_TRUE(has_line(server.console.out(), "Client disconnected (remaining: 0)"));
  EXPECT_EQ(server.state->connected_clients.load(), 0u);
}

// A head that never ends must not make the server hold more and more of it.
TEST(OverlayAdmission, OversizedHandshakeHeadEndsAsAFailedHandshake) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient raw;
  ASSERT_FALSE(raw.connect(server.port));
  std::string head = "GET / HTTP/1.1\r\nUpgrade: websocket\r\n";
  while (head.size() < 20 * kKiB) head += "X-Filler: " + std::string(100, 'f') + "\r\n";
  ASSERT_FALSE(raw.write(head));
  error_code how;
  raw.read_all(&how);
  EXPECT_NE(how, net::error::timed_out) << "the server closed the connection";
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(0)}));
  EXPECT_EQ(lines_starting(server.console.err(), "WebSocket handshake error: ").size(), 1u);
}

// --- client sessions ---------------------------------------------------------------------

TEST(OverlaySession, RemoteCommandsBecomeLinesAndEventsInArrivalOrder) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  WsClient client;
  ASSERT_FALSE(client.connect(server.port));
  const std::vector<std::string> sent = {
      R"({"type":"TOGGLE_DECK","payload":{"deck_id":"deck-1"}})",
      R"({"type":"GET_DECKS_CONFIG"})",  // no payload: ignored
      R"({"type":"GET_DECKS_CONFIG","payload":{}})",
      R"({"type":"PLAYING_UPDATE","payload":{"tracks":[]}})",  // the server's own: ignored
      R"({"type":"GET_DECK_CANDIDATES","payload":{"deck_id":"d\u00e9ck"}})",
      "{not json",
      R"({"type":"PLAY_TRACK","payload":{"track_id":""}})",
      R"({"type":"STOP_DECK","payload":{"deck_id":"deck-2"}})",
      R"({"type":"RESET_SESSION","payload":{"x":1}})",
      R"({"type":"START_RECORDING","payload":{}})",
      R"({"type":"STOP_RECORDING","payload":{}})",
      R"({"type":"SAVE_PLAYLIST","payload":{}})",
  };
  for (auto& text : sent) ASSERT_FALSE(client.send_text(text));
  ASSERT_FALSE(client.send_binary(R"({"type":"RESET_SESSION","payload":{}})"));  // binary: ignored
  ASSERT_FALSE(client.ping());
  ASSERT_FALSE(client.send_text(R"({"type":"TOGGLE_DECK","payload":{"deck_id":"last"}})"));
  ASSERT_TRUE(server.events.wait_for_event({"ws:toggle-deck", R"({"deck_id":"last"})"}));

  const std::string accented =
      "d\xc3\xa9"
      "ck";  // the message's d\u00e9ck, in UTF-8
  std::vector<RecordedEvent> remote;
  for (auto& e : server.events.events())
    if (e.name != "ws:server-status" && e.name != "ws:client-connected") remote.push_back(e);
  EXPECT_EQ(remote, (std::vector<RecordedEvent>{
                        {"ws:toggle-deck", R"({"deck_id":"deck-1"})"},
                        {"ws:get-decks-config", "{}"},
                        {"ws:get-deck-candidates", R"({"deck_id":")" + accented + "\"}"},
                        {"ws:play-track", R"({"track_id":""})"},
                        {"ws:stop-deck", R"({"deck_id":"deck-2"})"},
                        {"ws:reset-session", "{}"},
                        {"ws:start-recording", "{}"},
                        {"ws:stop-recording", "{}"},
                        {"ws:save-playlist", "{}"},
                        {"ws:toggle-deck", R"({"deck_id":"last"})"},
                    }));
  EXPECT_EQ(lines_starting(server.console.out(), "[WS] "),
            (std::vector<std::string>{
                "[WS] Toggle deck: deck-1", "[WS] Get decks config", "[WS] Get deck candidates: " + accented,
                "[WS] Play track: ", "[WS] Stop deck: deck-2", "[WS] Reset session", "[WS] Start recording",
                "[WS] Stop recording", "[WS] Save playlist", "[WS] Toggle deck: last"}));
  EXPECT_EQ(server.console.err(), "");
  EXPECT_EQ(server.state->connected_clients.load(), 1u) << "the session went on";
}

TEST(OverlaySession, CloseFrameAndDroppedConnectionEndTheSessionDifferently) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  WsClient polite, rude;
  ASSERT_FALSE(polite.connect(server.port));
  ASSERT_FALSE(rude.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 2));

  ASSERT_FALSE(polite.close());
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(1)}));
  auto out = lines_of(server.console.out());
  auto said = std::find(out.begin(), out.end(), "[WS] Client disconnected");
  ASSERT_NE(said, out.end());
  ASSERT_NE(said + 1, out.end());
  EXPECT_EQ(*(said + 1), "Client disconnected (remaining: 1)");
  EXPECT_EQ(server.console.err(), "");

  rude.drop();
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(0)}));
  EXPECT_EQ(lines_starting(server.console.err(), "[WS] Error: ").size(), 1u);
  EXPECT_EQ(lines_starting(server.console.out(), "[WS] Client disconnected").size(), 1u);
  EXPECT_TRUE(has_line(server.console.out(), "Client disconnected (remaining: 0)"));
}

TEST(OverlaySession, IncomingMessagesAreLimitedToOneMebibyte) {
  auto toggle_of_size = [](std::size_t size) {
    const std::string head = R"({"type":"TOGGLE_DECK","payload":{"deck_id":")";
    const std::string tail = R"("}})";
    return head + std::string(size - head.size() - tail.size(), 'd') + tail;
  };
  struct Case {
    const char* name;
    std::size_t size;
    bool one_frame;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly 1 MiB in one frame", kOverlayMessageMax, true, true},
      {"exactly 1 MiB in 4 KiB frames", kOverlayMessageMax, false, true},
      {"1 MiB + 1 in one frame", kOverlayMessageMax + 1, true, false},
      {"1 MiB + 1 in 4 KiB frames", kOverlayMessageMax + 1, false, false},
  };
  ServerHarness server;
  ASSERT_TRUE(server.start());
  std::size_t sessions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsClient client;
    ASSERT_FALSE(client.connect(server.port));
    ++sessions;
    const std::string text = toggle_of_size(c.size);
    ASSERT_EQ(text.size(), c.size);
    client.send_text(text, c.one_frame);
    if (c.accepted) {
      ASSERT_TRUE(server.events.wait_until([&](auto& events) {
        return std::any_of(events.begin(), events.end(),
                           [&](auto& e) { return e.name == "ws:toggle-deck" && e.payload.size() == c.size - 33; });
      }));
      ASSERT_FALSE(client.close());
    } else {
      EXPECT_TRUE(client.wait_closed());
    }
    ASSERT_TRUE(server.events.wait_for_count("ws:client-disconnected", sessions));
  }
  EXPECT_EQ(server.events.named("ws:toggle-deck").size(), 2u);
  EXPECT_EQ(lines_starting(server.console.err(), "[WS] Error: ").size(), 2u);
  EXPECT_EQ(server.state->connected_clients.load(), 0u);
}

TEST(OverlaySession, BroadcastOverFourKibibytesArrivesAsOneTextFrame) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient raw;
  ASSERT_NO_FATAL_FAILURE(upgrade(raw, server));
  const std::string text = R"({"type":"CONFIG_UPDATE","payload":")" + std::string(100 * kKiB, 'c') + "\"}";
  ASSERT_EQ(server.broadcaster->send(text), 1u);

  const std::string header = raw.read_exactly(10);
  ASSERT_EQ(header.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(header[0]), 0x81) << "FIN and text opcode: the whole message in one frame";
  EXPECT_EQ(static_cast<unsigned char>(header[1]), 127) << "unmasked, 64-bit length";
  std::uint64_t length = 0;
  for (int i = 2; i < 10; ++i) length = (length << 8) | static_cast<unsigned char>(header[i]);
  EXPECT_EQ(length, text.size());
  EXPECT_EQ(raw.read_exactly(text.size()), text);
}

// A frame as a server sends it, read off the wire.
struct WireFrame {
  unsigned opcode;
  std::string payload;
};

// Cuts what a server sent into frames: nothing when the bytes do not cut cleanly into whole,
// unmasked, final frames (one frame written into the middle of another, for one).
std::optional<std::vector<WireFrame>> server_frames(std::string_view bytes) {
  std::vector<WireFrame> frames;
  while (!bytes.empty()) {
    if (bytes.size() < 2) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if ((byte(0) & 0xf0) != 0x80 || (byte(1) & 0x80) != 0) return std::nullopt;
    std::uint64_t length = byte(1) & 0x7f;
    std::size_t head = 2;
    if (length >= 126) {
      head = length == 126 ? 4 : 10;
      if (bytes.size() < head) return std::nullopt;
      length = 0;
      for (std::size_t i = 2; i < head; ++i) length = (length << 8) | byte(i);
    }
    if (bytes.size() - head < length) return std::nullopt;
    frames.push_back({byte(0) & 0x0fu, std::string(bytes.substr(head, length))});
    bytes.remove_prefix(head + length);
  }
  return frames;
}

TEST(OverlaySession, EachBroadcastIsOneFrameWithItsLengthInTheShortestForm) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient raw;
  ASSERT_NO_FATAL_FAILURE(upgrade(raw, server));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 1));
  struct Case {
    std::size_t size;
    std::size_t head;
  };
  const Case cases[] = {{0, 2}, {1, 2}, {125, 2}, {126, 4}, {127, 4}, {65535, 4}, {65536, 10}, {300000, 10}};
  const auto text = [](std::size_t size) {
    std::string t(size, ' ');
    for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<char>('a' + i % 26);
    return t;
  };
  // Sent together, so that several go out in one write.
  for (const auto& c : cases) ASSERT_EQ(server.broadcaster->send(text(c.size)), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string frame = raw.read_exactly(c.head + c.size);
    ASSERT_EQ(frame.size(), c.head + c.size);
    EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x81) << "final, text";
    const auto form = static_cast<unsigned char>(frame[1]);
    EXPECT_EQ(form, c.head == 2 ? c.size : c.head == 4 ? 126u : 127u) << "unmasked, the shortest length form";
    std::uint64_t length = c.head == 2 ? form : 0;
    for (std::size_t i = 2; i < c.head; ++i) length = (length << 8) | static_cast<unsigned char>(frame[i]);
    EXPECT_EQ(length, c.size);
    EXPECT_TRUE(frame.substr(c.head) == text(c.size));
  }
}

// Sends `count` messages of sizes up to `max_size`, never more than `ahead` beyond what the test
// has marked received (so that a reading client never lags), and ends early when told to.
class PacedSender {
 public:
  PacedSender(Broadcaster& channel, std::size_t count, std::size_t max_size, std::size_t ahead)
      : thread_([this, &channel, count, max_size, ahead] {
          for (std::size_t n = 0; n < count; ++n) {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, kWait, [&] { return stop_ || n < received_ + ahead; }) || stop_) return;
            lock.unlock();
            channel.send(message(n, max_size));
            lock.lock();
            sent_ = n + 1;
            changed_.notify_all();
          }
        }) {}
  ~PacedSender() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  static std::string message(std::size_t n, std::size_t max_size) {
    return R"({"n":)" + std::to_string(n) + R"(,"f":")" + std::string(n * 7919 % max_size, 'f') + "\"}";
  }
  void mark_received(std::size_t n) {
    std::lock_guard lock(mutex_);
    received_ = n;
    changed_.notify_all();
  }
  bool wait_sent(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return sent_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0, sent_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// The server's pongs and its broadcast frames go out on one connection: a pong written while a
// frame is only partly written would land inside it and break the stream.
TEST(OverlaySession, PongsAndBroadcastsShareTheConnectionFrameByFrame) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  WsClient client;
  // A small receive buffer: writes to this client often stop part-way.
  ASSERT_FALSE(client.connect(server.port, std::nullopt, 4096));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 1));
  std::size_t pongs = 0;
  client.ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ++pongs;
  });
  const std::size_t count = 400, max_size = 96 * kKiB;
  std::size_t pings = 0;
  {
    PacedSender sender(*server.broadcaster, count, max_size, 32);
    for (std::size_t n = 0; n < count; ++n) {
      if (n % 8 == 0) {
        ASSERT_FALSE(client.ping());
        ++pings;
      }
      const auto got = client.read();
      ASSERT_TRUE(got) << "message " << n << ": " << client.last_error.message();
      ASSERT_TRUE(*got == PacedSender::message(n, max_size)) << "message " << n << " whole and in order";
      sender.mark_received(n + 1);
    }
  }
  // Each pong goes out when the server has read its ping: further messages carry the last in.
  for (int tick = 0; pongs < pings && tick < 1000; ++tick) {
    server.broadcaster->send(std::string("tick"));
    ASSERT_EQ(client.read(), "tick");
  }
  EXPECT_EQ(pongs, pings);
  EXPECT_EQ(server.console.err(), "");
  EXPECT_EQ(server.state->connected_clients.load(), 1u);
}

// A client's close is answered with a close frame once the frame being written is whole, and
// nothing is sent after it, however many broadcasts still come.
TEST(OverlaySession, TheCloseFrameFollowsWholeFramesAndIsTheLastFrameSent) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient raw;
  ASSERT_NO_FATAL_FAILURE(upgrade(raw, server));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 1));
  // Fewer messages than the channel holds, so that the client, reading only at the end, is not
  // cut off for lagging.
  const std::size_t count = 120, max_size = 4096;
  std::string sent;
  {
    PacedSender sender(*server.broadcaster, count, max_size, count);
    ASSERT_TRUE(sender.wait_sent(count / 3));
    // Close with code 1000, masked as a client must.
    const unsigned char mask[4] = {0x11, 0x22, 0x33, 0x44};
    std::string close = {'\x88', '\x82'};
    for (unsigned char m : mask) close += static_cast<char>(m);
    close += static_cast<char>(0x03 ^ mask[0]);
    close += static_cast<char>(0xe8 ^ mask[1]);
    ASSERT_FALSE(raw.write(close));
    ASSERT_TRUE(sender.wait_sent(count));
  }
  const auto frames = server_frames(raw.read_all());
  ASSERT_TRUE(frames) << "whole frames only";
  ASSERT_FALSE(frames->empty());
  EXPECT_EQ(frames->back().opcode, 0x8u) << "the close frame comes last";
  EXPECT_EQ(frames->back().payload, std::string("\x03\xe8")) << "with the client's code";
  for (std::size_t i = 0; i + 1 < frames->size(); ++i) {
    ASSERT_EQ((*frames)[i].opcode, 0x1u) << "frame " << i;
    EXPECT_TRUE((*frames)[i].payload == PacedSender::message(i, max_size)) << "frame " << i << " in order";
  }
  raw.socket.close();
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(0)}));
  EXPECT_TRUE(has_line(server.console.out(), "[WS] Client disconnected"));
  EXPECT_EQ(server.console.err(), "");
}

// The most the kernel may buffer on the way to one client that does not read.
std::size_t socket_buffering_bound() {
  std::size_t min = 0, def = 0, max = 4 * kKiB * kKiB;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_wmem", "r")) {
    if (std::fscanf(f, "%zu %zu %zu", &min, &def, &max) != 3) max = 4 * kKiB * kKiB;
    std::fclose(f);
  }
  return 2 * max + 64 * kKiB;  // the send buffer (doubled by the kernel) and a small receive buffer
}

TEST(OverlaySession, LaggingClientIsCutOffWhileAReadingClientGetsEveryMessageInOrder) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  WsClient slow, reader;
  ASSERT_FALSE(slow.connect(server.port, std::nullopt, 4096));
  ASSERT_FALSE(reader.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 2));

  // The slow client reads nothing while enough is sent that, past what the sockets can hold
  // and the one message its writer is blocked on, more than 128 wait in the channel. Each
  // message is sent once the reader has the previous one, so only the slow client falls behind.
  const std::size_t message_size = 512 * kKiB;
  const std::size_t count = 128 + socket_buffering_bound() / message_size + 8;
  const std::string filler(message_size, 'x');
  auto message = [&](std::size_t n) { return R"({"n":)" + std::to_string(n) + R"(,"f":")" + filler + "\"}"; };
  for (std::size_t n = 0; n < count; ++n) {
    server.broadcaster->send(message(n));
    auto got = reader.read();
    ASSERT_TRUE(got) << "message " << n << ": " << reader.last_error.message();
    ASSERT_TRUE(*got == message(n)) << "message " << n << " in order, none missing";
  }
  EXPECT_EQ(server.state->connected_clients.load(), 2u) << "nothing is known before the writer's next receive";

  // Reading again unblocks its writer, whose next receive reports the lag: the session ends.
  std::size_t received = 0;
  while (auto got = slow.read()) {
    ASSERT_TRUE(*got == message(received)) << "what it does get comes in order";
    ++received;
  }
  EXPECT_NE(slow.last_error, net::error::timed_out) << "the server closed the connection";
  EXPECT_LT(received, count - 128);
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(1)}));
  EXPECT_EQ(server.console.err(), "") << "being cut off writes no line";

  const std::string after = R"({"after":true})";
  EXPECT_EQ(server.broadcaster->send(after), 1u);
  EXPECT_EQ(reader.read(), after) << "the reader goes on";
}

// A client that completes its handshake and then reads nothing is cut off once more than the
// byte budget waits for it, long before 128 messages: the large style messages (custom fonts
// travel in them) are not kept for it, while a reading client gets them all.
TEST(OverlaySession, ClientThatStopsReadingIsCutOffByBytesAndKeepsNothingAlive) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient stuck;
  ASSERT_FALSE(stuck.connect(server.port, 4096));
  ASSERT_FALSE(stuck.write(upgrade_request()));
  ASSERT_NE(stuck.read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
  WsClient reader;
  ASSERT_FALSE(reader.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 2));

  const std::size_t message_size = 4 * kKiB * kKiB;
  const std::size_t count = kBroadcastByteBudget / message_size + 8;
  ASSERT_LT(count, server.broadcaster->capacity()) << "far from the limit by messages";
  std::vector<std::weak_ptr<const std::string>> sent;
  for (std::size_t n = 0; n < count; ++n) {
    auto text = std::make_shared<const std::string>(message_size, static_cast<char>('a' + n % 26));
    sent.push_back(text);
    server.broadcaster->send(std::move(text));
    auto got = reader.read();
    ASSERT_TRUE(got) << "message " << n << ": " << reader.last_error.message();
    ASSERT_EQ(got->size(), message_size);
  }
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(1)}));
  EXPECT_EQ(server.state->connected_clients.load(), 1u);
  error_code how;
  stuck.read_all(&how);
  EXPECT_NE(how, net::error::timed_out) << "the server closed the connection";
  // The message the session was writing when it was cut off goes with the session.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  const auto all_released = [&] { return std::ranges::all_of(sent, [](auto& w) { return w.expired(); }); };
  while (!all_released() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(all_released());
  EXPECT_EQ(server.console.err(), "") << "being cut off writes no line";
}

TEST(OverlaySession, BroadcastsReachOnlyClientsPresentAndTheFrontEndsAnswerComesFirst) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  broadcast_recording_status(*server.broadcaster, false);  // nobody connected: dropped

  // The front-end answers each new client with two broadcasts, possibly before the handshake ends.
  server.events.on_emit([&](std::string_view name) {
    if (name != "ws:client-connected") return;
    broadcast_overlay_config(*server.broadcaster, nlohmann::json::parse(R"({"fontSize":18})"));
    broadcast_recording_status(*server.broadcaster, true);
  });
  WsClient client;
  ASSERT_FALSE(client.connect(server.port));
  EXPECT_EQ(client.read(), R"({"type":"CONFIG_UPDATE","payload":{"fontSize":18}})");
  EXPECT_EQ(client.read(), R"({"type":"RECORDING_STATUS","payload":{"is_recording":true}})");
  broadcast_save_result(*server.broadcaster, false, std::nullopt);
  EXPECT_EQ(client.read(), R"({"type":"SAVE_RESULT","payload":{"success":false,"message":null}})")
      << "and nothing from before the client came";
}

// --- HTTP --------------------------------------------------------------------------------

std::string head_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n\r\n") + 4); }

TEST(OverlayHttp, EveryRequestGetsItsExactAnswerAndALine) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  const std::string not_found(kHttpNotFound);
  std::string longest_encoded;
  for (std::size_t i = 0; i < kQrCodeDataMax / 2; ++i) longest_encoded += "%C3%A9";
  ASSERT_TRUE(qr_code_answer("size=200x200&data=" + longest_encoded).starts_with("HTTP/1.1 200 OK\r\n"));
  const std::string browser_head =
      "Host: 127.0.0.1:9876\r\nConnection: keep-alive\r\nUser-Agent: " + std::string(180, 'u') +
      "\r\nAccept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8\r\nReferer: "
      "http://127.0.0.1:9876/trvl\r\nAccept-Encoding: gzip, deflate, br\r\nAccept-Language: " +
      std::string(120, 'l') + "\r\nSec-Fetch-Dest: image\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Site: same-origin\r\n";
  struct Case {
    std::string request;
    std::string path;
    std::string answer;
  };
  const Case cases[] = {
      {"GET /trvl HTTP/1.1\r\nHost: x\r\n\r\n", "/trvl", http_answer("/trvl", server.port)},
      {"GET /trvl/ HTTP/1.1\r\n\r\n", "/trvl/", http_answer("/trvl", server.port)},
      {"GET /trvl/styles.css HTTP/1.1\r\n\r\n", "/trvl/styles.css", http_answer("/trvl/styles.css", server.port)},
      {"GET /trvl/config.js?t=1 HTTP/1.1\r\n\r\n", "/trvl/config.js", http_answer("/trvl/config.js", server.port)},
      {"POST /trvl/overlay.js HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "/trvl/overlay.js",
       http_answer("/trvl/overlay.js", server.port)},
      {"GET /TRVL HTTP/1.1\r\n\r\n", "/TRVL", not_found},
      {"GET / HTTP/1.1\r\n\r\n", "/", not_found},
      {"GET /trvl/index.html HTTP/1.1\r\n\r\n", "/trvl/index.html", not_found},
      {"GET /trvl%2Fstyles.css HTTP/1.1\r\n\r\n", "/trvl%2Fstyles.css", not_found},
      {"GARBAGE\r\n\r\n", "/", not_found},
      {"", "/", not_found},
      // The Upgrade header must be seen in the first 512 bytes, written with its space.
      {"GET /trvl HTTP/1.1\r\nX-Pad: " + std::string(600, 'p') + "\r\nUpgrade: websocket\r\n\r\n", "/trvl",
       http_answer("/trvl", server.port)},
      {"GET /trvl HTTP/1.1\r\nUpgrade:websocket\r\n\r\n", "/trvl", http_answer("/trvl", server.port)},
      // QR-code pictures, for a query read whole only.
      {"GET /v1/create-qr-code/?size=200x200&data=https%3A%2F%2Fexample.com%2Fa HTTP/1.1\r\nHost: x\r\n\r\n",
       "/v1/create-qr-code/", qr_code_answer("size=200x200&data=https%3A%2F%2Fexample.com%2Fa")},
      {"GET /v1/create-qr-code/?size=64x64&data=a HTTP/1.1\r\n\r\n", "/v1/create-qr-code/",
       qr_code_answer("size=64x64&data=a")},
      {"GET /v1/create-qr-code/?size=200x200&data=" + std::string(kOverlayHttpRequestBytes, 'a') + " HTTP/1.1\r\n\r\n",
       "/v1/create-qr-code/", std::string(kHttpUriTooLong)},
      // The longest link drawn, not ASCII, every byte percent-encoded, under a browser's head.
      {"GET /v1/create-qr-code/?size=200x200&data=" + longest_encoded + " HTTP/1.1\r\n" + browser_head + "\r\n",
       "/v1/create-qr-code/", qr_code_answer("size=200x200&data=" + longest_encoded)},
      // A byte that is no UTF-8 is refused as its percent-encoded form is, not drawn as U+FFFD.
      {"GET /v1/create-qr-code/?size=200x200&data=a\xFF HTTP/1.1\r\n\r\n", "/v1/create-qr-code/",
       qr_code_answer("size=200x200&data=a%FF")},
      {"GET /trvl\xFF HTTP/1.1\r\n\r\n", "/trvl\xEF\xBF\xBD", not_found},
      // A HEAD answer is the head alone.
      {"HEAD /v1/create-qr-code/?size=200x200&data=x HTTP/1.1\r\n\r\n", "/v1/create-qr-code/",
       head_of(qr_code_answer("size=200x200&data=x"))},
      {"HEAD /trvl HTTP/1.1\r\n\r\n", "/trvl", head_of(http_answer("/trvl", server.port))},
      {"HEAD /nothing HTTP/1.1\r\n\r\n", "/nothing", not_found},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    std::string peer;
    EXPECT_EQ(http_exchange(server.port, c.request, &peer), c.answer);
    EXPECT_TRUE(has_line(server.console.out(), "[HTTP] " + peer + " - " + c.path));
  }
  const std::string config = http_answer("/trvl/config.js", server.port);
  EXPECT_NE(config.find("websocketUrl: 'ws://localhost:" + std::to_string(server.port) + "',"), std::string::npos);
  EXPECT_TRUE(server.events.named("ws:client-connected").empty());
}

// A head split over TCP segments is waited for, so it reaches the right responder whole.
TEST(OverlayHttp, SplitRequestHeadIsWaitedFor) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  {
    RawClient raw;
    ASSERT_FALSE(raw.connect(server.port));
    ASSERT_FALSE(raw.write("GET /trvl/sty"));
    raw.pause(50ms);
    ASSERT_FALSE(raw.write("les.css HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(raw.read_all(), http_answer("/trvl/styles.css", server.port));
  }
  {
    RawClient raw;
    ASSERT_FALSE(raw.connect(server.port));
    const std::string request = upgrade_request();
    const std::size_t cut = request.find("Upgrade");
    ASSERT_FALSE(raw.write(request.substr(0, cut)));
    raw.pause(50ms);
    ASSERT_FALSE(raw.write(request.substr(cut)));
    EXPECT_NE(raw.read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
    ASSERT_TRUE(server.events.wait_for_event({"ws:client-connected", count_payload(1)}));
  }
}

// Closing with the rest of a large request unread would reset the connection and could
// destroy the answer before the client read it.
TEST(OverlayHttp, AnswerSurvivesALargeUnreadRequestBody) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  RawClient raw;
  ASSERT_FALSE(raw.connect(server.port));
  const std::string body(256 * kKiB, 'b');
  const std::string request =
      "POST /trvl/overlay.js HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_FALSE(raw.write(request));
  raw.shutdown_send();
  error_code how;
  EXPECT_EQ(raw.read_all(&how), http_answer("/trvl/overlay.js", server.port));
  EXPECT_EQ(how, net::error::eof);
}

}  // namespace
}  // namespace tarvelo::testing
