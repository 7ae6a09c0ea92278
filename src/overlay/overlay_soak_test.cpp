// Clients coming and going at random while broadcasts go out at full rate, beside one client
// that never reads. Bounded: TARVELO_SOAK_SECONDS (default 20, at most 60 unless
// TARVELO_SOAK_LONG is set) of churn.
#include <cstdlib>
#include <random>

#include "overlay/admission.h"
#include "overlay/overlay_server.h"
#include "overlay/overlay_test_support.h"

namespace tarvelo::testing {
namespace {

// Text that is not a number parses as 0, so it ends as 1 second rather than the default 20. A
// value of 500 becomes 60, or stays 500 when TARVELO_SOAK_LONG is set; -5 becomes 1 either way.
std::chrono::seconds soak_duration() {
  long seconds = 20;
  if (const char* s = std::getenv("TARVELO_SOAK_SECONDS")) seconds = std::strtol(s, nullptr, 10);
  if (!std::getenv("TARVELO_SOAK_LONG")) seconds = std::clamp(seconds, 1L, 60L);
  return std::chrono::seconds(std::max(seconds, 1L));
}

// The second field of statm counts resident pages, hence the multiplication by the page size.
// Answers 0 when the file cannot be opened or parsed.
std::size_t resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(OverlaySoak, ServerOutlivesChurnAndFloodAndTheCountReturnsToZero) {
  ServerHarness server(4);
  ASSERT_TRUE(server.start());
  const auto duration = soak_duration();
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> sent{0}, received{0}, sessions{0}, refused{0};

  PlainWsClient never_reads;
  // `connect` answers an error code, so false means connected. The small receive buffer makes the
  // server's writes to this client back up early.
  ASSERT_FALSE(never_reads.connect(server.port, std::nullopt, 4096));

  std::thread flood([&] {
    // The fixed seed repeats the same sequence of sizes, 16 to 65536 bytes, in every run; the
    // interleaving with the clients still varies.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> size(16, std::size_t{64} * 1024);
    while (!stop) {
      server.broadcaster->send(R"({"type":"CONFIG_UPDATE","payload":")" + std::string(size(rng), 'p') + "\"}");
      ++sent;
    }
  });

  std::vector<std::thread> churn;
  churn.reserve(20);
  for (int slot = 0; slot < 20; ++slot) {
    // `slot` is captured by value because the loop goes on changing it while the thread runs.
    // Seeds 100 to 119 give each slot its own sequence.
    churn.emplace_back([&, slot] {
      std::mt19937 rng(static_cast<unsigned>(slot) + 100);
      while (!stop) {
        PlainWsClient client;
        // Odd slots send an Origin header and even slots send none, so both kinds of handshake are
        // exercised.
        if (client.connect(server.port,
                           slot % 2 ? std::optional<std::string>("http://localhost:8080") : std::nullopt)) {
          ++refused;  // all places taken at that moment
          continue;
        }
        ++sessions;
        // Zero reads is a valid draw: that client leaves without taking a single message.
        const int reads = std::uniform_int_distribution<int>(0, 40)(rng);
        for (int i = 0; i < reads && !stop; ++i) {
          if (!client.read(2s)) break;  // cut off for lagging: come back as a new client
          ++received;
        }
        // Also reached after a failed read. The results of sending and closing are ignored, since
        // the server may have ended the connection already.
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
          case 0: client.close(); break;
          case 1: client.drop(); break;
          case 2:
            client.send_text(R"({"type":"TOGGLE_DECK","payload":{"deck_id":"deck-1"}})");
            client.close();
            break;
          default:
            client.send_text(std::string(kOverlayMessageMax + 1, 'x'));  // over the limit: the server ends it
            client.wait_closed();
        }
      }
    });
  }

  // The warm-up comes on top of `duration`: a 20 s soak churns for about 22 s, a 1 s soak for
  // about 2 s.
  std::this_thread::sleep_for(std::min<std::chrono::seconds>(duration, 2s));  // warm-up before the baseline
  const std::size_t baseline = resident_bytes();
  // Starting at the baseline keeps `peak - baseline` from wrapping below zero, as both are
  // unsigned.
  std::size_t peak = baseline;
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(250ms);
    peak = std::max(peak, resident_bytes());
    // EXPECT rather than ASSERT: returning here would destroy threads that are still joinable,
    // which terminates the process.
    EXPECT_LE(server.state->connected_clients.load(), kMaxOverlayClients);
  }
  stop = true;
  for (auto& t : churn) t.join();
  flood.join();
  // Dropped only after the flood has ended, so the lagging client is there for all of it.
  never_reads.drop();

  ASSERT_TRUE(server.events.wait_until([](const std::vector<RecordedEvent>& events) {
    std::size_t in = 0, out = 0;
    for (auto& e : events) {
      in += e.name == "ws:client-connected";
      out += e.name == "ws:client-disconnected";
    }
    return in == out;
  })) << "every admitted client is counted out";
  EXPECT_EQ(server.state->connected_clients.load(), 0u);
  // The extra one is `never_reads`. The match is exact, so a refused client must not raise a
  // connected event.
  EXPECT_EQ(server.events.named("ws:client-connected").size(), sessions.load() + 1);
  EXPECT_LE(server.broadcaster->held_messages(), server.broadcaster->capacity());
  EXPECT_LT(peak - baseline, std::size_t{256} << 20) << "resident memory stays bounded";

  // Still serving both protocols.
  PlainWsClient after;
  ASSERT_FALSE(after.connect(server.port));
  // `after` is the only client left, so the broadcast is expected to reach exactly one.
  EXPECT_EQ(server.broadcaster->send(std::string(R"({"after":1})")), 1u);
  EXPECT_EQ(after.read(), R"({"after":1})");
  RawClient http;
  ASSERT_FALSE(http.connect(server.port));
  ASSERT_FALSE(http.write("GET /trvl/overlay.js HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(http.read_all().starts_with("HTTP/1.1 200 OK\r\n"));

  server.console.show("soak: " + std::to_string(duration.count()) + " s, " + std::to_string(sent.load()) +
                      " broadcasts, " + std::to_string(sessions.load()) + " sessions, " +
                      std::to_string(refused.load()) + " refused, " + std::to_string(received.load()) +
                      " messages read, resident growth " + std::to_string((peak - baseline) / 1024) + " KiB\n");
}

}  // namespace
}  // namespace tarvelo::testing
