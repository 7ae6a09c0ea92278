// The HTTP side of the overlay port: every answer byte for byte, and requests that arrive in
// pieces or with bodies left unread.

#include "overlay/beast_test_client.h"
#include "overlay/http_responder.h"
#include "overlay/overlay_server.h"
#include "overlay/qr_code.h"

namespace tarvelo::testing {
namespace {

constexpr std::size_t kKiB = 1024;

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
