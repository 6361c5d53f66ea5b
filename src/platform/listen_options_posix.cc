#include "platform/listen_options.h"

#include <cctype>

#include <boost/asio/socket_base.hpp>

namespace platform {

void SetListenOptions(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
}

std::string BindFailureText(const boost::system::error_code& ec) {
  // "Address already in use" as the log writes it.
  std::string text = ec.message();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace platform
