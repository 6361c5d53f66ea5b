#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/cloud/cloud_api.h"
#include "tavlib/common/utils/status.h"

namespace service::jobs {

// The payload of the cloud's version answer.
struct VersionDTO {
  std::string Kind;
  std::string UpdateVer;  // newest version text
  std::string UpdateUrl;  // where the new program is downloaded from
  std::vector<std::string> UpdateMessage;
  std::vector<std::string> FixMessage;
};

// Keys matched without regard to case; a value of the wrong type leaves its
// field empty and the others are still read.
VersionDTO DecodeVersionDTO(const nlohmann::ordered_json& value);

// Versions are compared as texts, byte by byte ("v1.0.0-beta" is newer than
// "v1.0.0", "V2.0.0" is not).
bool IsUpdateDue(std::string_view update_ver, std::string_view running_ver);

// Whether a program may be taken from `update_url`: https always; plain http
// only when the operations service itself is reached over plain http.
bool IsTrustedUpdateURL(std::string_view update_url, std::string_view devops_url);

// The file operations of an install; tests replace some to force failures.
struct InstallFileOps {
  std::function<tavlib::common::utils::Status(const std::string& path, std::string_view bytes,
                                              const std::string& mode_from)>
      WriteFile;
  std::function<tavlib::common::utils::Status(const std::string& from, const std::string& to)> Rename;
  std::function<tavlib::common::utils::Status(const std::string& path)> Remove;
  std::function<tavlib::common::utils::Status(const std::string& path)> Hide;

  static InstallFileOps Platform();
};

// Puts `body` in the place of `program_file`: writes ".<name>.new" beside it
// in full, moves the program to ".<name>.old", the new file to the program's
// name (moving the old one back when that fails) and removes the old one
// (hiding it when it cannot be removed).
tavlib::common::utils::Status InstallProgram(std::string_view body, const std::string& program_file,
                                             const InstallFileOps& ops);

// What the version check works on besides the configuration.
struct CheckVerEnv {
  std::string RunningVersion;
  std::function<tavlib::common::utils::Result<std::string>()> ProgramFile;
  std::function<tavlib::common::utils::Result<std::string>()> ProgramFolder;
  InstallFileOps Ops;
  std::function<tavlib::common::utils::Status(const std::string& folder, std::string* output)> StartScript;

  // The running version and program of this process.
  static CheckVerEnv Process();
};

// The daily version check and self-update; failures are logged, never fatal.
void CheckVer(const cloud::CloudApi& cloud);
void CheckVer(const cloud::CloudApi& cloud, const CheckVerEnv& env);

}  // namespace service::jobs
