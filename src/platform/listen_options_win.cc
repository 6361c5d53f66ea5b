#include "platform/listen_options.h"

#include <winsock2.h>

#include <boost/asio/detail/socket_option.hpp>
#include <boost/asio/error.hpp>

namespace platform {

namespace {

using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;

}  // namespace

void SetListenOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  // No SO_REUSEADDR here: on Windows it lets a second socket bind a port that
  // is already bound, so a second instance would start beside the first.
  acceptor.set_option(ExclusiveAddressUse(true), ec);
}

std::string BindFailureText(const boost::system::error_code& ec) {
  // A port held exclusively answers "address in use" or, to a socket that
  // asked for reuse, "access denied"; both mean the port is taken.
  if (ec == boost::asio::error::address_in_use || ec == boost::asio::error::access_denied) {
    return "address already in use";
  }
  return ec.message();
}

}  // namespace platform
