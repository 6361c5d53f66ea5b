#pragma once

namespace platform {

// Whether a configuration file that begins with a UTF-8 byte-order mark is
// read past it: on Windows, where Notepad writes one, it is; elsewhere the
// mark is a decoding failure like any other stray byte.
bool SkipsConfigByteOrderMark();

}  // namespace platform
