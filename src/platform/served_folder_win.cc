#include "platform/served_folder.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/win_text.h"

// The Windows form: a name is opened by its full path (links and junctions
// followed by the system), and the handle so opened is then asked where it
// really is, against the folder's own final path. The answer is about the
// very file that will be read, so a link swapped in meanwhile cannot lead
// outside unnoticed.
namespace platform {

using base::Result;
using base::Status;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes its handle when it goes.
class Owned {
 public:
  explicit Owned(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Owned() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  HANDLE get() const { return h_; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

// Where the handle's file really is, in its normalised form; "" when unknown.
std::wstring FinalPath(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return L"";
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n + 1);
  }
  return L"";
}

bool SameText(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Whether `path` is `root` or lies below it.
bool Inside(std::wstring_view root, std::wstring_view path) {
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.remove_suffix(1);
  if (path.size() < root.size() || !SameText(path.substr(0, root.size()), root)) return false;
  return path.size() == root.size() || path[root.size()] == L'\\';
}

std::optional<std::chrono::sys_seconds> ModTime(const FILETIME& ft) {
  // 100 ns ticks since 1601-01-01.
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  constexpr std::uint64_t kSecondsTo1970 = 11644473600;
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const std::uint64_t secs = ticks / kTicksPerSecond;
  if (secs <= kSecondsTo1970) return std::nullopt;  // unknown, or no later than 1970-01-01
  return std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(secs - kSecondsTo1970)));
}

// Whether a failed open's error means the name is not there for this
// folder: missing, refused, or no name a file can have. Any other error (no
// memory, no handle left, a read error) says nothing of the name.
bool MeansAbsent(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_ACCESS_DENIED:
    case ERROR_CANT_RESOLVE_FILENAME:  // a loop of links
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

std::wstring Joined(const std::string& root, std::string_view name) {
  std::string path = root;
  if (!name.empty()) {
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('\\');
    for (char ch : name) path.push_back(ch == '/' ? '\\' : ch);
  }
  return Utf8ToWide(path);
}

}  // namespace

// No handle of the folder is held here: a held one would keep a removed
// folder's name from being made again. What is checked is the opened file's
// own handle.
struct ServedFolder::Handle {
  std::wstring real;  // the folder's final path
};

ServedFolder::Handle* ServedFolder::OpenHandle(const std::string& root, bool* missing) {
  if (missing != nullptr) *missing = true;
  Owned opened(CreateFileW(Utf8ToWide(root).c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (opened.get() == INVALID_HANDLE_VALUE) {
    if (missing != nullptr) *missing = MeansAbsent(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info)) {
    if (missing != nullptr) *missing = false;
    return nullptr;
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;  // a file: no folder there
  std::wstring real = FinalPath(opened.get());
  if (real.empty()) {
    if (missing != nullptr) *missing = false;
    return nullptr;
  }
  return new Handle{std::move(real)};
}

void ServedFolder::FreeHandle(const Handle* h) { delete h; }

bool ServedFolder::Current(const Handle* h) const {
  const Handle* now = OpenHandle(root_);
  const bool same = now == nullptr || SameText(now->real, h->real);
  FreeHandle(now);
  return same;
}

Result<std::optional<FoundEntry>> ServedFolder::FindIn(const Handle* h, std::string_view name) const {
  // Folders open too (backup semantics); a device name opens its device,
  // which is refused below like any file that is not on a disk.
  Owned opened(CreateFileW(Joined(root_, name).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (opened.get() == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (MeansAbsent(err)) return std::optional<FoundEntry>();
    return Status::Error("open " + std::string(name) + ": error " + std::to_string(err));
  }
  if (GetFileType(opened.get()) != FILE_TYPE_DISK) return std::optional<FoundEntry>();
  const std::wstring final_path = FinalPath(opened.get());
  if (final_path.empty()) return Status::Error("open " + std::string(name) + ": its final path is unknown");
  if (!Inside(h->real, final_path)) return std::optional<FoundEntry>();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info))
    return Status::Error("open " + std::string(name) + ": error " + std::to_string(GetLastError()));
  FoundEntry found;
  found.mod_time = ModTime(info.ftLastWriteTime);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    found.is_folder = true;
    return std::optional<FoundEntry>(std::move(found));
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  found.file = OpenFile::Adopt(reinterpret_cast<std::intptr_t>(opened.Release()), size);
  return std::optional<FoundEntry>(std::move(found));
}

Result<std::vector<FolderEntry>> ServedFolder::List(std::string_view name) const {
  namespace fs = std::filesystem;
  Result<std::optional<FoundEntry>> found = Find(name);
  if (!found.ok()) return found.status();
  if (!found->has_value() || !(*found)->is_folder) return Status::Error("open " + std::string(name) + ": not a folder");
  std::vector<FolderEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path(Joined(root_, name)), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const bool is_folder = it->symlink_status(type_ec).type() == fs::file_type::directory;
    out.push_back({WideToUtf8(it->path().filename().wstring()), is_folder});
  }
  if (ec) return Status::Error("list " + std::string(name) + ": " + ec.message());
  return out;
}

}  // namespace platform
