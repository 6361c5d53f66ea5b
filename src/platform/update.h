#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "base/status.h"

namespace platform {

// Remembers the first command-line argument and the running program's file
// as they are at start-up; main calls it once before any thread starts, so
// that an update that renames the program file later still finds its place.
void SetProgramArg0(std::string arg0);

// The running program's file (on Linux read from /proc/self/exe), as it was
// when SetProgramArg0 ran, or now when it never ran.
base::Result<std::string> ProgramFile();

// The absolute folder of the program as it was started, found from the first
// command-line argument: taken as given when it names a folder, otherwise
// looked up through `path_env` (the PATH list); relative forms are resolved
// against `cwd`.
base::Result<std::string> FolderFromArg0(std::string_view arg0, std::string_view path_env,
                                                         std::string_view cwd);
// FolderFromArg0 of the remembered argument, PATH and working folder.
base::Result<std::string> ProgramFolder();

// The update script looked for in the program folder ("agent.sh" here).
std::string UpdateScriptName();

// Creates or empties `path` and writes all of `bytes`, flushed to the disk
// before it returns; the file gets the permission bits of `mode_from` (so an
// installed program keeps its run permission), or 0755 when that is empty or
// cannot be read.
base::Status WriteFileSynced(const std::string& path, std::string_view bytes,
                                              const std::string& mode_from);
// Hides a file from ordinary listings; a dot-named file already is on Linux.
base::Status HideFile(const std::string& path);

// Starts the update script of `folder` through the shell, detached in a
// session of its own so that the shell returns at once while the script runs
// on. Waits for the shell only; `output` receives what the shell wrote. Fails
// when the shell cannot be started or ends with a non-zero status (a missing
// script included).
base::Status StartUpdateScript(const std::string& folder, std::string* output);

}  // namespace platform
