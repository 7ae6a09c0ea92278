/*
 * Drives a running overlay server through real loopback sockets and checks it from outside. Each
 * test starts a harness, connects raw HTTP or WebSocket clients to its port, and compares what
 * they receive with three records the server leaves: the emitted events, the captured console
 * lines and the shared state. Since the server works asynchronously, tests often wait for an event
 * before they read a counter or open the next connection. The cases run from binding and port
 * fallback, through recovery after failed accepts and the admission of clients, to the limits on
 * connections whose request head is still incomplete.
 */
#include "overlay/overlay_server.h"

#include <sys/resource.h>

#include <filesystem>

#include "overlay/beast_test_client.h"
#include "overlay/connection_limits.h"
#include "overlay/http_responder.h"

namespace tarvelo::testing {
namespace {

constexpr std::size_t kKiB = 1024;

// Rebuilds the whole startup line from a port known only at run time, so tests can compare
// complete output instead of searching for a fragment.
std::string listening_line(std::uint16_t port) {
  const std::string p = std::to_string(port);
  return "WebSocket + HTTP overlay server listening on ws://127.0.0.1:" + p + " and http://127.0.0.1:" + p + "/trvl";
}

TEST(OverlayServerStart, PublishesPortThenReadyThenTellsTheFrontEnd) {
  ServerHarness server;
  auto before = read_ws_state(*server.state);
  // The state already holds 9876 before anything is bound, so the port alone proves nothing;
  // `ready` tells whether the server has it.
  EXPECT_FALSE(before.ready);
  EXPECT_EQ(before.port, 9876);
  EXPECT_EQ(before.connected_clients, 0u);

  ASSERT_TRUE(server.start());
  auto after = read_ws_state(*server.state);
  EXPECT_TRUE(after.ready);
  EXPECT_NE(after.port, 0);
  // Comparing the full list also proves that starting emits nothing besides the status event,
  // whose payload must carry the port really bound.
  EXPECT_EQ(server.events.events(),
            (std::vector<RecordedEvent>{
                {"ws:server-status", R"({"connected_clients":0,"port":)" + std::to_string(server.port) + "}"}}));
  EXPECT_EQ(lines_of(server.console.out()), std::vector<std::string>{listening_line(server.port)});
  EXPECT_EQ(server.console.err(), "");
}

// These two bind the fixed ports: they must never run beside each other or beside another
// program's use of 9876-9878.
TEST(OverlayFixedPorts, FallsBackToTheNextPortWhileTheFirstIsHeld) {
  // This context is never run: binding and listening are synchronous, and the kernel holds the
  // port without it. It is declared before the acceptor because the acceptor must not outlive it.
  net::io_context io;
  tcp::acceptor holder(io);
  error_code ec;
  holder.open(tcp::v4(), ec);
  holder.set_option(tcp::acceptor::reuse_address(true), ec);
  holder.bind({net::ip::address_v4::loopback(), 9876}, ec);
  ASSERT_FALSE(ec) << "port 9876 is taken by someone else: " << ec.message();
  // Listening is what makes the port truly taken. On Linux, sockets that both set SO_REUSEADDR can
  // share a bound address as long as neither is listening.
  holder.listen();

  ServerHarness server;
  ASSERT_TRUE(server.start(kOverlayPorts));
  EXPECT_EQ(server.port, 9877);
  EXPECT_EQ(read_ws_state(*server.state).port, 9877);
  EXPECT_EQ(lines_of(server.console.err()), std::vector<std::string>{"Port 9876 unavailable: Address already in use"});
  EXPECT_EQ(lines_of(server.console.out()), std::vector<std::string>{listening_line(9877)});
  EXPECT_EQ(server.events.events(),
            (std::vector<RecordedEvent>{{"ws:server-status", R"({"connected_clients":0,"port":9877})"}}));

  // The generated config script must name the fallback port. If it kept the first port of the
  // list, the page would load from 9877 and then open its WebSocket on 9876.
  RawClient http;
  ASSERT_FALSE(http.connect(9877));
  ASSERT_FALSE(http.write("GET /trvl/config.js HTTP/1.1\r\n\r\n"));
  EXPECT_NE(http.read_all().find("websocketUrl: 'ws://localhost:9877',"), std::string::npos);
}

TEST(OverlayFixedPorts, NoFreePortIsAStartErrorThatLeavesTheStateUntouched) {
  net::io_context io;
  std::vector<tcp::acceptor> holders;
  for (std::uint16_t port : kOverlayPorts) {
    // The reference is good for this iteration only: the next emplace_back may reallocate and move
    // the acceptors. Moving keeps their sockets open, so the ports stay held.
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
  // 9876 is again the initial value, not a bound port, so a failed start looks the same as a
  // server not yet started.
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
  // The loop also counts the descriptor the directory iterator itself holds, which is closed again
  // afterwards, so the count is one above what stays open.
  std::size_t open_now = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++open_now;
  }
  rlimit tight = original;
  // Leaves room for just a few more descriptors. With 100 counted, the limit is 108, and each
  // connection uses one descriptor for the client and one for the server in this same process, so
  // a handful of the 64 clients exhausts it.
  tight.rlim_cur = open_now + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  auto accept_failed = [&] { return !lines_starting(server.console.err(), "WebSocket accept error: ").empty(); };
  for (auto& client : clients)
    if (accept_failed() || client->connect(server.port)) break;  // the server ran out, or this side did
  // A connect can succeed while the connection still sits in the kernel's backlog, so the failed
  // accept may be reported after the loop above has ended.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!accept_failed() && std::chrono::steady_clock::now() < deadline) {
    poll_timer.expires_after(10ms);  // re-reads the captured console until the line shows
    poll_timer.wait();
  }
  // Restored before the check below, because a failing ASSERT returns at once and would leave the
  // tight limit to the rest of the process.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  ASSERT_TRUE(accept_failed()) << "accepting never failed";
  EXPECT_EQ(lines_starting(server.console.err(), "WebSocket accept error: ").front(),
            "WebSocket accept error: Too many open files");
  clients.clear();

  // An answer on the same port shows that the listening socket survived the failures and that
  // accepting resumed.
  EXPECT_EQ(http_exchange(server.port, "GET /nothing HTTP/1.1\r\n\r\n"), std::string(kHttpNotFound));
  EXPECT_TRUE(read_ws_state(*server.state).ready);
}

// --- admission ---------------------------------------------------------------------------

TEST(OverlayAdmission, OriginRuleOverRealConnections) {
  struct Case {
    std::optional<std::string> origin;
    bool admitted;
  };
  // The refused rows each differ from an accepted one in a single respect: https instead of http,
  // or a host that merely begins with "localhost", which a prefix comparison would let in. The row
  // with port 5173 shows that a port is allowed.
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
      // Waiting for this client's own disconnect brings the count back to 0, so the next admitted
      // client is number 1 again.
      ASSERT_TRUE(server.events.wait_for_count("ws:client-disconnected", admitted));
    } else {
      EXPECT_TRUE(ec) << "refused without an answer";
      // The origin can be dereferenced here because the one row without an origin is an admitted
      // one.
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
    // Waiting after each connect fixes the order of events, so the exact list from 1 to 20 can be
    // compared below.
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

  // Any client would do: a place is a matter of the count, not of a slot. 20 drops to 19, and the
  // newcomer brings it back to 20.
  ASSERT_FALSE(clients[4]->close());
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(19)}));
  WsClient newcomer;
  ASSERT_FALSE(newcomer.connect(server.port));
  // 20 first clients plus the newcomer make 21 events; the refused client adds none.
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
  // Sized up front so that each thread touches just its own element and the vector never
  // reallocates under them. The clients stay connected until the checks are done, so no place is
  // freed and a 21st admission cannot be legitimate.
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
  // Arrival order is not fixed, so both lists are sorted. They sort as text, with 10 before 2,
  // which does no harm because both sides use the same order. Were the limit check and the
  // increment separate steps, two clients could report the same number.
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
  // Asks for an upgrade but lacks the key and version headers a WebSocket handshake requires. The
  // client is counted before the handshake is judged, so its failure must give the place back.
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
  // No blank line ever ends this head. It starts at 36 bytes and each filler line adds 112, so it
  // stops after 183 lines at 20532 bytes.
  std::string head = "GET / HTTP/1.1\r\nUpgrade: websocket\r\n";
  while (head.size() < 20 * kKiB) head += "X-Filler: " + std::string(100, 'f') + "\r\n";
  ASSERT_FALSE(raw.write(head));
  error_code how;
  raw.read_all(&how);
  // Any result but a timeout passes, since closing a socket with unread input may reach the peer
  // as a reset instead of a clean end.
  EXPECT_NE(how, net::error::timed_out) << "the server closed the connection";
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(0)}));
  EXPECT_EQ(lines_starting(server.console.err(), "WebSocket handshake error: ").size(), 1u);
}

// --- connections not yet answered ---------------------------------------------------------

// Idle connections beyond the places for those still waiting for their head are closed oldest
// first, while an admitted client keeps receiving and a new request is still answered.
TEST(OverlayPendingLimit, IdleConnectionsBeyondThePlacesAreClosedOldestFirst) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  PlainWsClient admitted;
  ASSERT_FALSE(admitted.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 1));
  const std::size_t extra = 16;
  std::vector<std::unique_ptr<RawClient>> idle;
  // Each connection past the limit pushes out the oldest one waiting, so the 16 extra ones cost
  // indices 0 to 15 their places. The admitted client is older than all of these but no longer
  // waits for its head, so it must not be chosen.
  for (std::size_t i = 0; i < kMaxPendingConnections + extra; ++i) {
    idle.push_back(std::make_unique<RawClient>());
    ASSERT_FALSE(idle.back()->connect(server.port));
  }
  for (std::size_t i = 0; i < extra; ++i) {
    error_code how;
    // An empty read means the connection was closed without any HTTP answer.
    EXPECT_EQ(idle[i]->read_all(&how), "");
    EXPECT_NE(how, net::error::timed_out) << "idle connection " << i << " is still held";
  }
  EXPECT_EQ(http_exchange(server.port, "GET /nothing HTTP/1.1\r\n\r\n"), std::string(kHttpNotFound));
  server.broadcaster->send(std::string("still here"));
  EXPECT_EQ(admitted.read(), "still here");
  EXPECT_EQ(server.console.err(), "");
}

// A connection that has not sent its whole request head in time is closed, whether it sent
// nothing or stopped halfway; an admitted client that says nothing for as long stays.
TEST(OverlayPendingLimit, HeadsNotWholeInTimeAreClosedWhileQuietClientsStay) {
  ServerHarness server;
  ASSERT_TRUE(server.start());
  PlainWsClient admitted;
  ASSERT_FALSE(admitted.connect(server.port));
  RawClient silent, halfway;
  ASSERT_FALSE(silent.connect(server.port));
  ASSERT_FALSE(halfway.connect(server.port));
  // Stops in the middle of a header line, after the upgrade header, so the server has seen the
  // wish to upgrade but not a complete head.
  ASSERT_FALSE(halfway.write("GET / HTTP/1.1\r\nUpgrade: websocket\r\nX-A: b"));
  // Allows the server its full deadline plus the usual waiting time; a shorter limit would report
  // a timeout before the server was due to close.
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestHeadDeadline) + kWait;
  for (RawClient* raw : {&silent, &halfway}) {
    error_code how;
    EXPECT_EQ(raw->read_all(&how, limit), "");
    EXPECT_NE(how, net::error::timed_out) << "the connection is still held";
  }
  // This client connected before the two others and has sent nothing since its handshake, so it
  // has been quiet for longer than they were allowed.
  server.broadcaster->send(std::string("after the deadline"));
  EXPECT_EQ(admitted.read(), "after the deadline");
  EXPECT_EQ(server.events.named("ws:client-connected").size(), 1u) << "the half head was never admitted";
  EXPECT_EQ(server.console.err(), "");
}
}  // namespace
}  // namespace tarvelo::testing
