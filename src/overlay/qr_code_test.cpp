/*
 * Checks the QR pictures from the outside: the PNG bytes are read back with libpng to inspect size
 * and pixels, then handed to the external zbarimg program, whose text must equal the link that
 * went in. Two further tests pin percent_decode on good and malformed escapes, and the complete
 * HTTP answers with the exact wording of each refusal listed. The picture test needs zbarimg on
 * the path and a writable /tmp; the other two work in memory.
 */
#include "overlay/qr_code.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvelo {
namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> grey;
  unsigned char at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

Picture read_png(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
  // Set between the two calls: the first fills in the file's own format, and this one makes libpng
  // expand the one-bit pixels to a byte each, 0 or 255, which is also what PNG_IMAGE_SIZE counts.
  image.format = PNG_FORMAT_GRAY;
  Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  picture.grey.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.grey.data(), 0, nullptr)) << image.message;
  return picture;
}

// What Debian's bar-code reader makes of the picture: the texts of the codes it finds.
std::string zbar_read(const std::string& png) {
  // mkstemp writes the chosen name over the six X, so this has to be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/tarvelo-qr-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before zbarimg opens it.
  std::ofstream(name, std::ios::binary) << png;
  std::string out;
  if (FILE* pipe = ::popen(
          ("zbarimg --quiet --raw -Sdisable -Sqrcode.enable " + std::string(name) + " 2>/dev/null").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    ::pclose(pipe);
  }
  std::filesystem::remove(name);
  // Only one newline is taken off, the one zbarimg prints after a code, so a second code found in
  // the picture would still show up as a difference.
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }
std::string status_of(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(QrCode, PicturesDecodeBackToTheirLinks) {
  // Stops the test here when the program is missing; zbar_read discards its error output, so each
  // link would otherwise fail with just an empty text.
  ASSERT_EQ(std::system("command -v zbarimg >/dev/null"), 0) << "zbarimg (zbar-tools) is needed";
  const std::string links[] = {
      "https://example.com/track?id=1&list=2",
      // Not ASCII: the symbol says its bytes are UTF-8.
      "https://example.com/é/音楽 with spaces",
      "x",
      // The longest links drawn: the largest symbols, one pixel a module.
      "https://example.com/" + std::string(kQrCodeDataMax - 20, 'a'),
      "https://example.com/" +
          [] {
            // Two bytes a letter: the prefix takes 20 of the 1800 bytes, so 890 letters fill the
            // remaining 1780 exactly.
            std::string text;
            while (text.size() + 2 <= kQrCodeDataMax - 20) text += "\xC3\xA9";
            return text;
          }(),
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.substr(0, 60));
    const auto png = qr_code_png(link);
    ASSERT_TRUE(png) << png.error();
    const Picture picture = read_png(*png);
    EXPECT_EQ(picture.width, kQrCodeSide);
    EXPECT_EQ(picture.height, kQrCodeSide);
    // Pure black and white, with a white edge all round.
    for (unsigned char v : picture.grey) ASSERT_TRUE(v == 0 || v == 255);
    for (int i = 0; i < kQrCodeSide; ++i) {
      ASSERT_EQ(picture.at(i, 0), 255);
      ASSERT_EQ(picture.at(0, i), 255);
      ASSERT_EQ(picture.at(i, kQrCodeSide - 1), 255);
      ASSERT_EQ(picture.at(kQrCodeSide - 1, i), 255);
    }
    EXPECT_EQ(zbar_read(*png), link);
  }
}

TEST(QrCode, PercentDecoding) {
  struct Case {
    std::string_view text;
    std::optional<std::string> decoded;
  };
  // An escaped plus stays a plus while a bare one becomes a space, and a decoded zero byte does
  // not end the text. Escapes that are cut short or not hexadecimal give an error, shown here as
  // nullopt.
  const Case cases[] = {
      {"https%3A%2F%2Fexample.com%2Fa%20b%3Fx%3D1%26y%3D%C3%A9", "https://example.com/a b?x=1&y=\xC3\xA9"},
      {"a+b%2Bc", "a b+c"},
      {"%7e%7E", "~~"},
      {"%00", std::string(1, '\0')},
      {"", ""},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"%G0", std::nullopt},
      {"abc%2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = percent_decode(c.text);
    EXPECT_EQ(decoded ? std::optional(*decoded) : std::nullopt, c.decoded) << c.text;
  }
}

TEST(QrCode, AnswersAPictureOrSaysWhatIsWrongWithTheQuery) {
  const std::string ok = qr_code_answer("size=200x200&data=https%3A%2F%2Fexample.com%2Ft%3Fa%3D1%26b%3D2");
  EXPECT_EQ(status_of(ok), "HTTP/1.1 200 OK");
  EXPECT_NE(ok.find("\r\nContent-Type: image/png\r\n"), std::string::npos);
  EXPECT_NE(ok.find("\r\nContent-Length: " + std::to_string(body_of(ok).size()) + "\r\n"), std::string::npos);
  // The escaped "&" and "=" must arrive as part of the link and not split the query, so the body
  // equals a direct drawing of the decoded link.
  EXPECT_EQ(body_of(ok), *qr_code_png("https://example.com/t?a=1&b=2"));
  // Members the pages do not send are passed over, in any order.
  EXPECT_EQ(body_of(qr_code_answer("data=x&margin=9&size=200x200")), *qr_code_png("x"));

  struct Case {
    std::string query;
    std::string why;
  };
  // The size is checked before the data, so an empty query complains about the size. A repeated
  // member is refused even when both values agree.
  const Case refused[] = {
      {"data=x", "size must be 200x200"},
      {"size=100x100&data=x", "size must be 200x200"},
      {"size=200X200&data=x", "size must be 200x200"},
      {"size=200x200", "data is missing"},
      {"size=200x200&data=", "data is missing"},
      {"", "size must be 200x200"},
      {"size=200x200&data=a&data=b", "data is given twice"},
      {"size=200x200&size=200x200&data=a", "size is given twice"},
      {"size=200x200&data=%ZZ", "a \"%\" is not followed by two hexadecimal digits"},
      {"size=200x200&data=%FF%FE", "data is not UTF-8 text"},
      {"size=200x200&data=" + std::string(kQrCodeDataMax + 1, 'a'), "data is longer than 1800 bytes"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.query.substr(0, 60));
    const std::string answer = qr_code_answer(c.query);
    EXPECT_EQ(status_of(answer), "HTTP/1.1 400 Bad Request");
    EXPECT_NE(answer.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(body_of(answer), c.why + "\n");
  }
  // The longest link still drawn.
  EXPECT_EQ(status_of(qr_code_answer("size=200x200&data=" + std::string(kQrCodeDataMax, 'a'))), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace tarvelo
