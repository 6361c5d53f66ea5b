#pragma once

namespace support {

// A TCP connection to 127.0.0.1:`port`, as a descriptor; -1 when refused.
int ConnectLoopback(int port);

}  // namespace support
