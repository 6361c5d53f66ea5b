#pragma once

#include <string>
#include <vector>

namespace platform {

// The names this computer knows itself by, read from the system alone (no
// name service is asked): the host name and, where the system keeps them, its
// DNS and NetBIOS forms. As the system spells them; none are empty.
std::vector<std::string> ComputerNames();

}  // namespace platform
