/*
 * Stores files and folders through the Win32 API, with paths converted from UTF-8 to UTF-16 first.
 * A file is created exclusively, written in chunks, flushed and closed, and any failure after
 * creation deletes it again. The Handle wrapper owns the open file, and error codes are turned
 * into readable text for the caller.
 */
#include "service/quellin_image/image_file.h"

#include <windows.h>

#include <string>

namespace service::quellin_image {

namespace {

using tavlib::common::utils::Status;

std::wstring Wide(const std::string& utf8) {
  // The conversion call rejects a length of zero, so empty text is answered here.
  if (utf8.empty()) return std::wstring();
  // The first call only measures the length in UTF-16 units; the second fills the buffer. The
  // explicit input length means that no terminating zero is counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string ErrorText(const std::string& op, const std::string& path, DWORD err) {
  char* buf = nullptr;
  // The system allocates the buffer, hence LocalFree below. Ignoring inserts keeps placeholders
  // such as %1 in a message from being looked up in the argument list, which is null here.
  DWORD len = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  std::string text = len ? std::string(buf, len) : "error " + std::to_string(err);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return op + " " + path + ": " + text;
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
    // Keeps the destructor from closing the same handle twice.
    h_ = INVALID_HANDLE_VALUE;
    return ok != 0;
  }

 private:
  HANDLE h_;
};

}  // namespace

bool IsFileExist(const std::string& path) {
  if (GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD err = GetLastError();
  return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
}

Status MakeDayFolder(const std::string& path) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return Status::OK();
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return Status::OK();
  return Status::Error(ErrorText("mkdir", path, err));
}

CreateOutcome CreateFileExclusive(const std::string& path, std::string_view bytes, std::string* error) {
  const std::wstring wide = Wide(path);
  // CREATE_NEW fails if the name exists, which makes the check and the creation one step. Share
  // mode 0 keeps others from opening the file until it is closed.
  Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return CreateOutcome::kTaken;
    *error = ErrorText("open", path, err);
    return CreateOutcome::kFailed;
  }
  auto fail = [&](const char* op, DWORD err) {
    *error = ErrorText(op, path, err);
    // Must come before the delete: the file was opened without delete sharing, so it cannot be
    // deleted while this handle is open.
    file.Close();
    DeleteFileW(wide.c_str());  // a partial image would only mislead later readers
    return CreateOutcome::kFailed;
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    // WriteFile takes a 32-bit length, so larger data is split at 1 GiB; 2.5 GiB goes out as 1, 1
    // and 0.5 GiB.
    const DWORD chunk = left > (size_t{1} << 30) ? DWORD{1} << 30 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return fail("write", GetLastError());
    done += written;
  }
  if (!FlushFileBuffers(file.get())) return fail("sync", GetLastError());
  if (!file.Close()) {
    *error = ErrorText("close", path, GetLastError());
    DeleteFileW(wide.c_str());
    return CreateOutcome::kFailed;
  }
  return CreateOutcome::kWritten;
}

}  // namespace service::quellin_image
