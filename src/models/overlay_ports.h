#pragma once

#include <array>
#include <cstdint>

namespace tarvelo {

// The loopback ports the overlay server tries, in this order. The first is also the port the
// default configuration names and the one the overlay page's settings script is written for.
inline constexpr std::array<std::uint16_t, 3> kOverlayPorts{9876, 9877, 9878};
inline constexpr std::uint16_t kOverlayFirstPort = kOverlayPorts.front();

}  // namespace tarvelo
