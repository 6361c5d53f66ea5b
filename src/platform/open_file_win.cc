#include "platform/open_file.h"

#include <windows.h>

#include "platform/win_text.h"

// The Windows form: the file is opened through CreateFileW with the UTF-16
// form of the UTF-8 path, so names in any script open whatever the ANSI code
// page is, and read with positioned ReadFile calls.
namespace platform {

using base::Result;
using base::Status;

struct OpenFile::Impl {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Impl() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

OpenFile::OpenFile(std::unique_ptr<Impl> impl, std::uint64_t size) : impl_(std::move(impl)), size_(size) {}

OpenFile::~OpenFile() = default;

Result<std::shared_ptr<OpenFile>> OpenFile::Open(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  // Others may go on reading, writing, renaming or removing the file meanwhile.
  impl->handle = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (impl->handle == INVALID_HANDLE_VALUE) return Status::Error("open " + path + ": " + WindowsErrorText(GetLastError()));
  // A device name (COM1, CON, NUL) opens a device, not a file: refused like
  // any other file that is not a regular one. A folder does not open at all.
  if (GetFileType(impl->handle) != FILE_TYPE_DISK) return Status::Error("open " + path + ": not a regular file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(impl->handle, &size)) return Status::Error("stat " + path + ": " + WindowsErrorText(GetLastError()));
  return std::shared_ptr<OpenFile>(new OpenFile(std::move(impl), static_cast<std::uint64_t>(size.QuadPart)));
}

std::shared_ptr<OpenFile> OpenFile::Adopt(std::intptr_t native, std::uint64_t size) {
  auto impl = std::make_unique<Impl>();
  impl->handle = reinterpret_cast<HANDLE>(native);
  return std::shared_ptr<OpenFile>(new OpenFile(std::move(impl), size));
}

Result<std::size_t> OpenFile::ReadAt(std::uint64_t offset, char* buf, std::size_t n) {
  // One call reads at most this much; the caller asks again for the rest.
  constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!::ReadFile(impl_->handle, buf, static_cast<DWORD>(n < kMaxPiece ? n : kMaxPiece), &got, &at)) {
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return std::size_t{0};
    return Status::Error("read: " + WindowsErrorText(err));
  }
  return static_cast<std::size_t>(got);
}

}  // namespace platform
