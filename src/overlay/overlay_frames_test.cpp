// The server's frames on the wire: one whole frame per message, the shortest length form, and
// pongs and the close frame only between whole frames.

#include "overlay/beast_test_client.h"
#include "overlay/overlay_server.h"

namespace tarvelo::testing {
namespace {

constexpr std::size_t kKiB = 1024;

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
  client.on_pong([&] { ++pongs; });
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
}  // namespace
}  // namespace tarvelo::testing
