#include "platform/update.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win_text.h"

namespace platform {

using base::Result;
using base::Status;

namespace {

// Written once by SetProgramArg0 during start-up, read-only afterwards.
std::string g_arg0;
std::string g_program_file;

Status Failure(const std::string& what) { return Status::Error(what + ": " + LastWindowsErrorText()); }

Result<std::string> ModuleFile() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Failure("GetModuleFileName");
    if (n < buf.size()) {
      buf.resize(n);
      return WideToUtf8(buf);
    }
    buf.resize(buf.size() * 2);  // cut short: try a larger buffer
  }
}

std::string CurrentFolder() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : WideToUtf8(cwd.wstring());
}

bool IsFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasSeparator(std::string_view s) { return s.find_first_of("\\/:") != std::string_view::npos; }

bool IsAbsolute(std::string_view s) {
  return (s.size() >= 3 && s[1] == ':' && (s[2] == '\\' || s[2] == '/')) ||
         (s.size() >= 2 && (s[0] == '\\' || s[0] == '/') && (s[1] == '\\' || s[1] == '/'));
}

}  // namespace

void SetProgramArg0(std::string arg0) {
  // The C runtime's argv is in the ANSI code page; the first argument is read
  // again from the wide command line, so a folder in any script keeps its name.
  int argc = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc)) {
    if (argc > 0) arg0 = WideToUtf8(wide[0]);
    LocalFree(wide);
  }
  g_arg0 = std::move(arg0);
  if (Result<std::string> exe = ModuleFile(); exe.ok()) g_program_file = *exe;
}

Result<std::string> ProgramFile() {
  if (!g_program_file.empty()) return g_program_file;
  return ModuleFile();
}

Result<std::string> FolderFromArg0(std::string_view arg0, std::string_view path_env, std::string_view cwd) {
  if (arg0.empty()) return Status::Error("program path unknown: empty first argument");
  std::string found;
  if (HasSeparator(arg0)) {
    found = std::string(arg0);
  } else {
    // The working folder first, then each PATH element; the name as given,
    // then with ".exe", as the system finds programs.
    std::string dirs = "." + std::string(path_env.empty() ? "" : ";") + std::string(path_env);
    size_t start = 0;
    while (found.empty() && start <= dirs.size()) {
      size_t end = dirs.find(';', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      start = end + 1;
      if (dir.empty()) continue;
      for (const char* ext : {"", ".exe"}) {
        std::string candidate = dir + "\\" + std::string(arg0) + ext;
        std::string absolute = IsAbsolute(candidate) ? candidate : std::string(cwd) + "\\" + candidate;
        if (IsFile(absolute)) {
          found = candidate;
          break;
        }
      }
    }
    if (found.empty()) return Status::Error("program path unknown: " + std::string(arg0) + " not found in PATH");
  }
  std::filesystem::path p(Utf8ToWide(found));
  if (!IsAbsolute(found)) p = std::filesystem::path(Utf8ToWide(cwd)) / p;
  std::filesystem::path folder = p.lexically_normal().parent_path();
  std::string text = WideToUtf8(folder.make_preferred().wstring());
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

Result<std::string> ProgramFolder() {
  const char* path_env = std::getenv("PATH");
  return FolderFromArg0(g_arg0, path_env ? path_env : "", CurrentFolder());
}

std::string UpdateScriptName() { return "agent.bat"; }

Status WriteFileSynced(const std::string& path, std::string_view bytes, const std::string& mode_from) {
  // No permission bits to carry over on Windows: a program runs by its name.
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failure("open " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr)) {
      Status st = Failure("write " + path);
      CloseHandle(h);
      return st;
    }
    done += wrote;
  }
  if (!FlushFileBuffers(h)) {
    Status st = Failure("fsync " + path);
    CloseHandle(h);
    return st;
  }
  if (!CloseHandle(h)) return Failure("close " + path);
  return Status::OK();
}

Status HideFile(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Failure("hide " + path);
  if (!SetFileAttributesW(wide.c_str(), attrs | FILE_ATTRIBUTE_HIDDEN)) return Failure("hide " + path);
  return Status::OK();
}

Status StartUpdateScript(const std::string& folder, std::string* output) {
  output->clear();
  std::string script = folder;
  if (!script.empty() && script.back() != '\\' && script.back() != '/') script += '\\';
  script += UpdateScriptName();
  if (!IsFile(script)) {
    *output = script + ": not found\n";
    return Status::Error("exit status 1");
  }
  // The path goes to cmd.exe inside quotes; a quote or a percent sign in it
  // would be read as shell text, so such a path is refused.
  if (script.find_first_of("\"%") != std::string::npos)
    return Status::Error("update script path not usable: " + script);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 16)) return Failure("pipe");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);

  std::wstring comspec(MAX_PATH, L'\0');
  UINT n = GetSystemDirectoryW(comspec.data(), MAX_PATH);
  comspec.resize(n);
  comspec += L"\\cmd.exe";
  // start " " runs the script in a window of its own and returns at once.
  std::wstring command = L"\"" + comspec + L"\" /c start \" \" \"" + Utf8ToWide(script) + L"\"";

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in != INVALID_HANDLE_VALUE ? null_in : nullptr;
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  std::wstring workdir = Utf8ToWide(folder);
  BOOL ok = CreateProcessW(comspec.c_str(), command.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr,
                           workdir.empty() ? nullptr : workdir.c_str(), &si, &pi);
  Status started = ok ? Status::OK() : Failure("start cmd.exe");
  CloseHandle(write_end);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!ok) {
    CloseHandle(read_end);
    return started;
  }
  CloseHandle(pi.hThread);
  // Waits for the shell only; the script it started may hold the pipe open
  // for as long as it runs, so the output is what is there once the shell ended.
  WaitForSingleObject(pi.hProcess, 60 * 1000);
  DWORD code = 1;
  if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
  CloseHandle(pi.hProcess);
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &avail, nullptr) || avail == 0) break;
    char buf[4096];
    DWORD got = 0;
    if (!ReadFile(read_end, buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr) || got == 0) break;
    output->append(buf, got);
  }
  CloseHandle(read_end);
  if (code == STILL_ACTIVE) return Status::Error("shell did not end");
  if (code != 0) return Status::Error("exit status " + std::to_string(code));
  return Status::OK();
}

}  // namespace platform
