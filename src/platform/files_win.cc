#include "platform/files.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/native_path.h"
#include "platform/os_random.h"
#include "platform/win_text.h"

namespace platform {

using base::Result;
using base::Status;

namespace {

// A nine-digit number for a temporary file's name, from the secure random
// source (a clock-based one if that fails: the name need only be unlikely).
unsigned NameNumber() {
  uint32_t r = 0;
  if (!OSRandomBytes(&r, sizeof r).ok()) r = static_cast<uint32_t>(GetTickCount64());
  return 100000000u + r % 900000000u;
}

// The path as Windows writes it (one kind of separator), for the log.
std::string ErrorText(const std::string& op, const std::string& path, DWORD err) {
  return op + " " + NativePath(path) + ": " + WindowsErrorText(err);
}

// Owns an open file handle.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool Close() {
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

// The largest piece one WriteFile or ReadFile call is given.
constexpr DWORD kMaxIoPiece = DWORD{1} << 30;

// Writes all of `bytes`; GetLastError tells why when it returns false.
bool WriteAll(HANDLE h, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk = left > kMaxIoPiece ? kMaxIoPiece : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return false;
    done += written;
  }
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool IsFileExist(const std::string& path) {
  if (GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD err = GetLastError();
  return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
}

Status MakeFolder(const std::string& path, Durability /*durability*/) {
  // A new folder entry is written through by the file system itself.
  if (CreateDirectoryW(Utf8ToWide(path).c_str(), nullptr)) return Status::OK();
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return Status::OK();
  return Status::Error(ErrorText("mkdir", path, err));
}

CreateOutcome CreateFileExclusive(const std::string& path, std::string_view bytes, std::string* error,
                                  Durability /*durability*/) {
  // Always flushed here: flushing a whole volume takes administrator rights.
  const std::wstring wide = Utf8ToWide(path);
  Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return CreateOutcome::kTaken;
    *error = ErrorText("open", path, err);
    return CreateOutcome::kFailed;
  }
  auto fail = [&](const char* op, DWORD err) {
    *error = ErrorText(op, path, err);
    file.Close();
    DeleteFileW(wide.c_str());  // a partial file would only mislead later readers
    return CreateOutcome::kFailed;
  };
  if (!WriteAll(file.get(), bytes)) return fail("write", GetLastError());
  if (!FlushFileBuffers(file.get())) return fail("sync", GetLastError());
  if (!file.Close()) {
    *error = ErrorText("close", path, GetLastError());
    DeleteFileW(wide.c_str());
    return CreateOutcome::kFailed;
  }
  return CreateOutcome::kWritten;
}

Result<FileSystemFlusher> FileSystemFlusher::Open(const std::string& folder) {
  return FileSystemFlusher(-1, folder);
}

FileSystemFlusher::FileSystemFlusher(FileSystemFlusher&& other) noexcept
    : handle_(other.handle_), folder_(std::move(other.folder_)) {}

FileSystemFlusher& FileSystemFlusher::operator=(FileSystemFlusher&& other) noexcept {
  handle_ = other.handle_;
  folder_ = std::move(other.folder_);
  return *this;
}

FileSystemFlusher::~FileSystemFlusher() = default;

// Each file was flushed when it was written; only the folder is checked.
Status FileSystemFlusher::Flush() { return SyncFilesBelow(folder_); }

Status SyncFilesBelow(const std::string& folder) {
  // The files themselves were flushed one by one; only the folder is checked.
  if (GetFileAttributesW(Utf8ToWide(folder).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Status::Error(ErrorText("open", folder, GetLastError()));
  }
  return Status::OK();
}

Result<std::string> ReadWholeFile(const std::string& path) {
  Handle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Status::Error(ErrorText("open", path, GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return Status::Error(ErrorText("stat", path, GetLastError()));
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size.QuadPart));
  char buf[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) {
      return Status::Error(ErrorText("read", path, GetLastError()));
    }
    if (got == 0) break;
    bytes.append(buf, got);
  }
  return bytes;
}

Result<std::uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Utf8ToWide(path).c_str(), GetFileExInfoStandard, &data)) {
    return Status::Error(ErrorText("stat", path, GetLastError()));
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<OutputFile> OutputFile::Open(const std::string& path) {
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status::Error(ErrorText("open", path, GetLastError()));
  return OutputFile(reinterpret_cast<std::intptr_t>(h), path);
}

Result<FileLock> FileLock::Acquire(const std::string& path) {
  // Opened with no sharing at all: a second opener fails until this handle closes.
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return Status::Error("lock " + NativePath(path) + ": held by another process");
    return Status::Error(ErrorText("open", path, err));
  }
  return FileLock(reinterpret_cast<std::intptr_t>(h));
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status OutputFile::Write(std::string_view bytes) {
  if (handle_ == -1) return Status::Error("write " + path_ + ": file closed");
  if (!WriteAll(reinterpret_cast<HANDLE>(handle_), bytes)) {
    return Status::Error(ErrorText("write", path_, GetLastError()));
  }
  return Status::OK();
}

Status OutputFile::Sync() {
  if (handle_ == -1) return Status::Error("sync " + path_ + ": file closed");
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return Status::Error(ErrorText("sync", path_, GetLastError()));
  return Status::OK();
}

// Volumes are not compared here: the caller then flushes each file itself.
bool OnSameVolume(const std::string&, const std::string&) { return false; }

Status OutputFile::Close() {
  if (handle_ == -1) return Status::Error("close " + path_ + ": file closed");
  BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!ok) return Status::Error(ErrorText("close", path_, GetLastError()));
  return Status::OK();
}

Result<TempFileName> CreateTempFile(std::string_view prefix) {
  // The folder of TMP, TEMP or USERPROFILE, as the system chooses it.
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH + 1) return Status::Error("temp folder: " + WindowsErrorText(GetLastError()));
  std::string folder = WideToUtf8(std::wstring_view(buf, n));
  while (folder.size() > 3 && IsSeparator(folder.back())) folder.pop_back();
  // Names drawn before giving up on a folder whose names all seem taken.
  constexpr int kMaxNameAttempts = 100;
  DWORD err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string path = folder + "\\" + std::string(prefix) +
                       std::to_string(NameNumber());
    HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return TempFileName{std::move(path), std::move(folder)};
    }
    err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  return Status::Error(ErrorText("create temp file in", folder, err));
}

Status RenameFile(const std::string& from, const std::string& to) {
  // A running program may be renamed, not deleted: the update moves it aside.
  if (!MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Status::Error("rename " + from + " " + to + ": " + WindowsErrorText(GetLastError()));
  }
  return Status::OK();
}

Status RemoveFile(const std::string& path) {
  if (!DeleteFileW(Utf8ToWide(path).c_str())) return Status::Error(ErrorText("remove", path, GetLastError()));
  return Status::OK();
}

std::string ParentFolder(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    // "C:name" is relative to drive C's current folder.
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
  }
  // The root keeps its separator: "C:\" and "\", not "C:" and "".
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  return path.substr(slash + 1);
}

}  // namespace platform
