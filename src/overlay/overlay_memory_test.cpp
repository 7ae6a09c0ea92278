// When the overlay server gives freed memory back to the system: once clients have gone (cut
// off for lagging, or leaving) and the channel has carried no broadcast for a moment, so that
// what a storm of large messages took is not held after it, however it ended.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "overlay/overlay_test_support.h"

namespace tarvelo::testing {
namespace {

constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// Stands in for giving memory back: notes the number of sends the channel had seen each time.
class GiveBackRecord {
 public:
  explicit GiveBackRecord(const Broadcaster& channel) : channel_(channel) {}

  std::function<void()> hook() {
    return [this] {
      std::lock_guard lock(mutex_);
      at_sends_.push_back(channel_.sends());
      changed_.notify_all();
    };
  }

  // Whether memory was given back with the channel at `sends` sends or more, within the wait.
  bool wait_for_one_after(std::uint64_t sends) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait,
                             [&] { return std::ranges::any_of(at_sends_, [&](auto n) { return n >= sends; }); });
  }

  // Whether memory was given back `times` times or more, within the wait.
  bool wait_for_count(std::size_t times) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return at_sends_.size() >= times; });
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return at_sends_.size();
  }

 private:
  const Broadcaster& channel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> at_sends_;
};

// A server whose giving back of memory is recorded.
struct WatchedServer {
  ServerHarness server;
  GiveBackRecord given_back{*server.broadcaster};
  WatchedServer() { server.give_back_memory = given_back.hook(); }
};

// Completes the handshake, then reads nothing: the small receive buffer fills at once.
void connect_without_reading(RawClient& client, std::uint16_t port) {
  ASSERT_FALSE(client.connect(port, 4096));
  ASSERT_FALSE(client.write(upgrade_request()));
  ASSERT_NE(client.read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
}

// A client that stops reading is cut off in the middle of a storm of large messages that a
// reading client goes on taking: memory is given back once the channel is quiet after the storm,
// not only when the cut came or when some later client leaves.
TEST(OverlayMemory, GivenBackAfterAStormThatCutAClientOff) {
  WatchedServer watched;
  auto& [server, given_back] = watched;
  ASSERT_TRUE(server.start());
  RawClient stuck;
  ASSERT_NO_FATAL_FAILURE(connect_without_reading(stuck, server.port));
  PlainWsClient reader;
  ASSERT_FALSE(reader.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 2));

  const std::size_t message_size = 4 * kMiB;
  const auto send_and_read = [&](std::size_t n) {
    server.broadcaster->send(std::string(message_size, static_cast<char>('a' + n % 26)));
    const auto got = reader.read();
    return got && got->size() == message_size;
  };
  std::size_t n = 0;
  for (; server.events.named("ws:client-disconnected").empty(); ++n) {
    ASSERT_LT(n, kBroadcastByteBudget / message_size + 8) << "the client that reads nothing is never cut off";
    ASSERT_TRUE(send_and_read(n)) << "message " << n << ": " << reader.last_error.message();
  }
  // The storm goes on after the cut.
  for (const std::size_t end = n + 8; n < end; ++n)
    ASSERT_TRUE(send_and_read(n)) << "message " << n << ": " << reader.last_error.message();
  EXPECT_TRUE(given_back.wait_for_one_after(server.broadcaster->sends()));
}

// A storm that cuts its only client off goes on for nobody, with as long between its messages as
// the commands that make them take: what each message for nobody took is given back after it.
TEST(OverlayMemory, GivenBackAfterBroadcastsForNobody) {
  WatchedServer watched;
  auto& [server, given_back] = watched;
  ASSERT_TRUE(server.start());
  RawClient stuck;
  ASSERT_NO_FATAL_FAILURE(connect_without_reading(stuck, server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 1));

  // More than the byte budget waits for the client that reads nothing: it is cut off.
  const std::size_t message_size = 4 * kMiB;
  for (std::size_t n = 0; n < kBroadcastByteBudget / message_size + 8; ++n)
    server.broadcaster->send(std::string(message_size, 'a'));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-disconnected", 1));
  ASSERT_TRUE(given_back.wait_for_one_after(server.broadcaster->sends()));
  for (int more = 0; more < 2; ++more) {
    EXPECT_EQ(server.broadcaster->send(std::string(message_size, 'b')), 0u);
    EXPECT_TRUE(given_back.wait_for_one_after(server.broadcaster->sends())) << "message " << more << " for nobody";
  }
}

// Every client that leaves, the last one among them, has its memory given back; with no client
// gone, nothing is.
TEST(OverlayMemory, GivenBackWhenClientsLeave) {
  WatchedServer watched;
  auto& [server, given_back] = watched;
  ASSERT_TRUE(server.start());
  PlainWsClient first, last;
  ASSERT_FALSE(first.connect(server.port));
  ASSERT_FALSE(last.connect(server.port));
  ASSERT_TRUE(server.events.wait_for_count("ws:client-connected", 2));
  server.broadcaster->send(std::string(kMiB, 'x'));
  ASSERT_TRUE(first.read());
  ASSERT_TRUE(last.read());
  EXPECT_EQ(given_back.count(), 0u);

  // Beast ends the connection once the client has closed its end too.
  ASSERT_FALSE(first.close());
  first.drop();
  ASSERT_TRUE(given_back.wait_for_count(1)) << "nothing given back when a client left";
  last.drop();
  ASSERT_TRUE(server.events.wait_for_event({"ws:client-disconnected", count_payload(0)}));
  EXPECT_TRUE(given_back.wait_for_count(2)) << "nothing given back when the last client went";
}

}  // namespace
}  // namespace tarvelo::testing
