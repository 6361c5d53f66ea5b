#include "platform/listen_options.h"

#include <winsock2.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

// Windows only (run under Wine). Wine binds as Linux does, so a second
// listener fails there whatever the options; what these tests check is the
// option itself: exclusive use of the address and no reuse.
namespace platform {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int SocketOption(tcp::acceptor& acceptor, int name) {
  int value = -1;
  int size = sizeof value;
  EXPECT_EQ(getsockopt(acceptor.native_handle(), SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size), 0)
      << WSAGetLastError();
  return value;
}

TEST(ListenOptionsTest, TheListenerHoldsItsAddressExclusively) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  ASSERT_FALSE(ec) << ec.message();
  SetListenOptions(acceptor, ec);
  ASSERT_FALSE(ec) << ec.message();
  acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_NE(SocketOption(acceptor, SO_EXCLUSIVEADDRUSE), 0);
  EXPECT_EQ(SocketOption(acceptor, SO_REUSEADDR), 0);
}

TEST(ListenOptionsTest, ATakenPortReadsAsOnLinux) {
  for (auto code : {boost::asio::error::address_in_use, boost::asio::error::access_denied}) {
    EXPECT_EQ(BindFailureText(boost::system::error_code(code)), "address already in use");
  }
}

}  // namespace
}  // namespace platform
