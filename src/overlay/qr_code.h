#pragma once

// The QR-code pictures of track links, drawn by the overlay server itself so that no link leaves
// the machine: the overlay page, the preview and the setup sample ask for
//
//   GET /v1/create-qr-code/?size=200x200&data=<the link, percent-encoded>
//
// and get a 200 by 200 PNG picture of the link's QR code, or a 400 answer that says what is wrong
// with the query.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tarvelo {

inline constexpr std::string_view kQrCodePath = "/v1/create-qr-code/";
// The one size the pages ask for.
inline constexpr std::string_view kQrCodeSize = "200x200";
inline constexpr int kQrCodeSide = 200;
// Longest link drawn, in bytes once decoded. Its symbol is about 170 modules a side, one pixel
// each, and still reads back; much longer links give symbols that readers no longer take.
inline constexpr std::size_t kQrCodeDataMax = 1800;
// The longest request target the route draws: its path and query with the longest link, every
// byte of it percent-encoded (as pages encode a link that is not ASCII).
inline constexpr std::size_t kQrCodeTargetMax = kQrCodePath.size() + std::string_view("?size=").size() +
                                                kQrCodeSize.size() + std::string_view("&data=").size() +
                                                3 * kQrCodeDataMax;

// The text of a query value or key: "%XX" decoded, "+" read as a space. An error for a "%" not
// followed by two hexadecimal digits.
std::expected<std::string, std::string> percent_decode(std::string_view text);

// The QR code of `data` as a PNG picture kQrCodeSide pixels square: black modules on white,
// each drawn as a whole number of pixels, with a quiet zone of at least four modules, centred.
std::expected<std::string, std::string> qr_code_png(std::string_view data);

// The whole HTTP answer to the QR-code path with `query` (the text after "?").
std::string qr_code_answer(std::string_view query);

}  // namespace tarvelo
