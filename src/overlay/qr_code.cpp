#include "overlay/qr_code.h"

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <optional>
#include <vector>

#include <png.h>
#include <qrencode.h>

#include "models/utf8_text.h"

namespace tarvelo {
namespace {

constexpr int kQuietModules = 4;
// The ECI number of UTF-8.
constexpr unsigned kUtf8Eci = 26;
constexpr int kRowBytes = (kQrCodeSide + 7) / 8;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string answer(std::string_view status, std::string_view type, std::string_view extra_headers,
                   std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: ";
  out += type;
  out += "\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\n";
  out += extra_headers;
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

std::string bad_request(std::string_view why) {
  return answer("400 Bad Request", "text/plain; charset=utf-8", "Cache-Control: no-cache\r\n", std::string(why) + "\n");
}

struct Query {
  std::optional<std::string> size;
  std::optional<std::string> data;
};

// The two members the pages send; others are passed over, a repeated one is refused.
std::expected<Query, std::string> read_query(std::string_view query) {
  Query out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq));
    if (!key) return std::unexpected(key.error());
    std::optional<std::string>* slot = *key == "size" ? &out.size : *key == "data" ? &out.data : nullptr;
    if (!slot) continue;
    if (slot->has_value()) return std::unexpected(*key + " is given twice");
    auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) return std::unexpected(value.error());
    *slot = std::move(*value);
  }
  return out;
}

// The symbol of `data` as bytes. Readers take bytes without a character set for Latin-1 (or guess),
// so a link that is not plain ASCII says first that it is UTF-8.
std::unique_ptr<QRcode, decltype(&QRcode_free)> encode(std::string_view data) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(nullptr, &QRcode_free);
  std::unique_ptr<QRinput, decltype(&QRinput_free)> input(QRinput_new2(0, QR_ECLEVEL_L), &QRinput_free);
  if (!input) return code;
  const bool ascii = std::ranges::all_of(data, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && QRinput_appendECIheader(input.get(), kUtf8Eci) != 0) return code;
  if (QRinput_append(input.get(), QR_MODE_8, static_cast<int>(data.size()),
                     reinterpret_cast<const unsigned char*>(data.data())) != 0)
    return code;
  // Thread-safe in Debian's build; a link of a hundred bytes takes a tenth of a millisecond,
  // the longest about two.
  code.reset(QRcode_encodeInput(input.get()));
  return code;
}

void append_bytes(png_structp writer, png_bytep bytes, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<const char*>(bytes), size);
}

// libpng reports a failure with a long jump back here: no local of this frame has a destructor.
// The picture is small and all black or white, so the compressor gets a small window and little
// memory (its default tables cost more to set up than the picture to compress).
bool write_png(png_structp writer, png_infop info, png_bytepp rows, std::string* out) {
  if (setjmp(png_jmpbuf(writer))) return false;
  png_set_write_fn(writer, out, append_bytes, nullptr);
  png_set_IHDR(writer, info, kQrCodeSide, kQrCodeSide, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_window_bits(writer, 13);
  png_set_compression_mem_level(writer, 4);
  png_write_info(writer, info);
  png_write_image(writer, rows);
  png_write_end(writer, nullptr);
  return true;
}

}  // namespace

std::expected<std::string, std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      const int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
      if (low < 0) return std::unexpected(std::string("a \"%\" is not followed by two hexadecimal digits"));
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

std::expected<std::string, std::string> qr_code_png(std::string_view data) {
  const auto code = encode(data);
  if (!code) return std::unexpected(std::string("the link does not fit in a QR code"));
  const int scale = kQrCodeSide / (code->width + 2 * kQuietModules);
  if (scale < 1) return std::unexpected(std::string("the link does not fit in a QR code"));
  const int offset = (kQrCodeSide - code->width * scale) / 2;

  // One bit a pixel, 1 for white; each row starts on a byte.
  std::vector<png_byte> pixels(static_cast<std::size_t>(kRowBytes) * kQrCodeSide, 0xff);
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) {
      // The low bit of each module says dark.
      if ((code->data[y * code->width + x] & 1) == 0) continue;
      for (int py = offset + y * scale; py < offset + (y + 1) * scale; ++py)
        for (int px = offset + x * scale; px < offset + (x + 1) * scale; ++px)
          pixels[static_cast<std::size_t>(py) * kRowBytes + px / 8] &= static_cast<png_byte>(~(0x80 >> (px % 8)));
    }
  std::vector<png_bytep> rows(kQrCodeSide);
  for (int y = 0; y < kQrCodeSide; ++y) rows[y] = &pixels[static_cast<std::size_t>(y) * kRowBytes];

  std::string png;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  const bool written = info && write_png(writer, info, rows.data(), &png);
  png_destroy_write_struct(&writer, &info);
  if (!written) return std::unexpected(std::string("the picture could not be written"));
  return png;
}

std::string qr_code_answer(std::string_view query) {
  const auto read = read_query(query);
  if (!read) return bad_request(read.error());
  if (read->size != kQrCodeSize) return bad_request("size must be " + std::string(kQrCodeSize));
  if (!read->data || read->data->empty()) return bad_request("data is missing");
  if (read->data->size() > kQrCodeDataMax)
    return bad_request("data is longer than " + std::to_string(kQrCodeDataMax) + " bytes");
  if (!is_valid_utf8(*read->data)) return bad_request("data is not UTF-8 text");
  const auto png = qr_code_png(*read->data);
  if (!png) return bad_request(png.error());
  // The same query always draws the same picture.
  return answer("200 OK", "image/png", "Cache-Control: max-age=86400\r\n", *png);
}

}  // namespace tarvelo
