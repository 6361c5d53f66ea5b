#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace platform {

// Sets the address options of a listening socket before its bind, so that a
// port already in use stays the first program's: the bind of a second
// instance fails. On POSIX systems a port left in TIME_WAIT by an earlier run
// is reused; on Windows the socket asks for exclusive use of its address.
void SetListenOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec);

// The reason a bind failed, in the words the log uses on every system
// ("address already in use").
std::string BindFailureText(const boost::system::error_code& ec);

}  // namespace platform
