#pragma once
// The short names of the Asio and Beast namespaces, for the overlay server, its tests and its
// benchmark: `using namespace tarvelo::net_names;` where they are needed. Beast is slow to
// compile, so only files that already speak Beast include this.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/system/error_code.hpp>

namespace tarvelo::net_names {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

}  // namespace tarvelo::net_names
