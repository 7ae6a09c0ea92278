#include "commands/pnm_header.h"

#include <limits>

namespace tarvelo {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }

constexpr std::uint64_t kUnreadable = std::numeric_limits<std::uint64_t>::max();

// Reads the white-space separated tokens of a header, passing over comments.
class Tokens {
 public:
  Tokens(std::string_view bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  std::string_view next() {
    skip_separators();
    const std::size_t start = at_;
    while (at_ < bytes_.size() && !is_space(bytes_[at_]) && bytes_[at_] != '#') ++at_;
    return bytes_.substr(start, at_ - start);
  }

  // Where the pixel data of a binary picture starts: after the one white-space byte that
  // follows the last token, or after the line end of a comment written there.
  std::optional<std::size_t> binary_raster() const {
    std::size_t at = at_;
    if (at < bytes_.size() && bytes_[at] == '#') {
      while (at < bytes_.size() && !is_line_end(bytes_[at])) ++at;
    }
    if (at >= bytes_.size() || !is_space(bytes_[at])) return std::nullopt;
    return at + 1;
  }

  std::size_t at() const { return at_; }

 private:
  void skip_separators() {
    while (at_ < bytes_.size()) {
      if (is_space(bytes_[at_])) {
        ++at_;
      } else if (bytes_[at_] == '#') {
        while (at_ < bytes_.size() && !is_line_end(bytes_[at_])) ++at_;
      } else {
        break;
      }
    }
  }

  std::string_view bytes_;
  std::size_t at_;
};

std::optional<std::uint64_t> decimal(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : token) {
    if (!is_digit(c)) return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kUnreadable - digit) / 10 ? kUnreadable : value * 10 + digit;
  }
  return value;
}

// [+-] digits [. digits] [(e|E) [+-] digits], with at least one digit before the exponent.
bool is_decimal_float(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    return i - start;
  };
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < token.size() && token[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == token.size();
}

// a * b, or nothing when it does not fit.
std::optional<std::uint64_t> product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t result = 0;
  if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
  return result;
}

// The ASCII samples, each written once followed by a space, until `count` are found.
std::optional<std::string> plain_samples(const PnmHeader& header, std::string_view bytes, std::uint64_t count,
                                         std::string text) {
  std::uint64_t found = 0;
  std::size_t at = header.raster_offset;
  while (found < count && at < bytes.size()) {
    const char c = bytes[at];
    if (is_space(c)) {
      ++at;
    } else if (c == '#') {
      while (at < bytes.size() && !is_line_end(bytes[at])) ++at;
    } else if (header.kind == '1') {
      // Bitmap digits may be written without anything between them.
      if (c != '0' && c != '1') break;
      text += c;
      text += ' ';
      ++at;
      ++found;
    } else {
      const std::size_t start = at;
      while (at < bytes.size() && is_digit(bytes[at])) ++at;
      if (at == start) break;
      text.append(bytes.substr(start, at - start));
      text += ' ';
      ++found;
    }
  }
  if (found < count) return std::nullopt;
  return text;
}

}  // namespace

std::uint64_t PnmHeader::decoded_bytes_per_pixel() const {
  const std::uint64_t sample = maxval > 255 ? 2 : 1;
  switch (kind) {
    case '2':
    case '5': return sample;
    case '3':
    case '6': return 3 * sample;
    // A grey float map is read as a colour one (see `plain_pnm`).
    case 'F':
    case 'f': return 3 * sizeof(float);
    default: return 1;
  }
}

std::optional<PnmHeader> read_pnm_header(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != 'P' || "123456Ff"sv.find(bytes[1]) == std::string_view::npos ||
      !(is_space(bytes[2]) || bytes[2] == '#'))
    return std::nullopt;
  PnmHeader header;
  header.kind = bytes[1];
  Tokens tokens(bytes, 2);
  const auto width = decimal(tokens.next());
  const auto height = decimal(tokens.next());
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  header.width = *width;
  header.height = *height;
  if (header.kind == 'F' || header.kind == 'f') {
    header.scale = tokens.next();
    if (!is_decimal_float(header.scale)) return std::nullopt;
  } else if (header.kind != '1' && header.kind != '4') {
    const auto maxval = decimal(tokens.next());
    if (!maxval || *maxval == 0 || *maxval > 65535) return std::nullopt;
    header.maxval = static_cast<std::uint32_t>(*maxval);
  }
  if (header.ascii()) {
    header.raster_offset = tokens.at();
  } else {
    const auto raster = tokens.binary_raster();
    if (!raster) return std::nullopt;
    header.raster_offset = *raster;
  }
  return header;
}

std::optional<std::string> plain_pnm(const PnmHeader& header, std::string_view bytes) {
  const char kind = header.kind == 'f' ? 'F' : header.kind;
  std::string text = "P"s + kind + '\n' + std::to_string(header.width) + ' ' + std::to_string(header.height) + '\n';
  if (header.kind == 'F' || header.kind == 'f') {
    text.append(header.scale).append("\n");
  } else if (header.kind != '1' && header.kind != '4') {
    text.append(std::to_string(header.maxval)).append("\n");
  }
  const auto pixels = product(header.width, header.height);
  if (!pixels) return std::nullopt;

  if (header.ascii()) {
    const auto samples = product(*pixels, header.kind == '3' ? 3 : 1);
    if (!samples) return std::nullopt;
    return plain_samples(header, bytes, *samples, std::move(text));
  }
  // Bitmap rows start on a whole byte; a grey float map has one float a pixel.
  const auto needed = header.kind == '4'   ? product(header.width / 8 + (header.width % 8 != 0), header.height)
                      : header.kind == 'f' ? product(*pixels, sizeof(float))
                                           : product(*pixels, header.decoded_bytes_per_pixel());
  if (!needed || header.raster_offset > bytes.size() || bytes.size() - header.raster_offset < *needed)
    return std::nullopt;
  const std::string_view raster = bytes.substr(header.raster_offset, *needed);
  if (header.kind != 'f') {
    text.reserve(text.size() + raster.size());
    text.append(raster);
    return text;
  }
  // The grey float map becomes a colour one with three equal samples a pixel: the library would
  // take one grey float band for a 0-255 scale, and the colour map can be read as linear light.
  text.reserve(text.size() + 3 * raster.size());
  for (std::size_t at = 0; at < raster.size(); at += sizeof(float))
    for (int band = 0; band < 3; ++band) text.append(raster.substr(at, sizeof(float)));
  return text;
}

}  // namespace tarvelo
