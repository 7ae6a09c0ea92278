// Client sessions: remote commands in arrival order, how a session ends, the message limit,
// and clients that lag or stop reading.

#include <cstdio>

#include "overlay/beast_test_client.h"
#include "overlay/broadcast_commands.h"
#include "overlay/overlay_server.h"
#include "json/json_value.h"

namespace tarvelo::testing {
namespace {

constexpr std::size_t kKiB = 1024;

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
    broadcast_overlay_config(*server.broadcaster, parse_value_tree(R"({"fontSize":18})"));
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
}  // namespace
}  // namespace tarvelo::testing
