// Files and the standard streams carry the program's bytes unchanged on
// Windows too: log lines, messages and written files end their lines in "\n"
// exactly as on every other platform, and nothing read is altered. The C
// runtime's default would turn each "\n" into "\r\n" on the way out.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

const bool kBinaryMode = [] {
  _fmode = _O_BINARY;
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace
