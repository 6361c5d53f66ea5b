#pragma once

namespace support {

// A TCP connection to 127.0.0.1:`port`, as a descriptor; -1 when refused.
int ConnectLoopback(int port);

// A socket listening on 127.0.0.1 at a free port, which it puts in `*port`;
// nothing accepts on it, so a peer's connection is taken and never answered.
// -1 when no socket could be made.
int ListenLoopback(int* port);

}  // namespace support
