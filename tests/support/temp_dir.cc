/*
 * Gives tests a uniquely named folder that lives as long as its TempDir object, whole-file reading
 * and writing, and a port number picked by the kernel.
 */
#include "support/temp_dir.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

TempDir::TempDir() {
  // QUELLIN_TEST_PATH_TEXT puts user text (for example Chinese script) into
  // every test folder's name, as a shop's folder and user names have it.
  const char* text = std::getenv("QUELLIN_TEST_PATH_TEXT");
  // With the variable set to "ab" the name is quellin-test-ab-XXXXXX; unset or empty,
  // quellin-test-XXXXXX. mkdtemp requires the six X at the end and overwrites them in place.
  const std::string name = "quellin-test-" + std::string(text ? text : "") + (text && *text ? "-" : "") + "XXXXXX";
  std::string tmpl = (std::filesystem::temp_directory_path() / name).string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A folder whose owner permissions a test took away could not be listed or emptied, so they are
  // added back first. The error code keeps both calls from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace support
