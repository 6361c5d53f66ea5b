/*
 * Asks the cloud for its newest version and, when that text sorts after the running one, downloads
 * the program, swaps it in for the current file and starts the update script. CheckVer takes these
 * steps in a straight line, and the first that fails or finds nothing to do ends the run. The
 * program file is not touched until the download has passed the status and empty-body checks.
 * CheckVerEnv and InstallFileOps carry the process and platform calls, so the same flow can run
 * against substitutes.
 */
#include "service/jobs/check_ver.h"

#include <utility>

#include "platform/update.h"
#include "service/cloud/cloud_api.h"
#include "service/jobs/check_ver_download.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/json_decode.h"
#include "tavlib/net/cloud_client/envelope.h"
#include "version/version.h"

namespace service::jobs {

using tavlib::common::log::Logger;
using tavlib::common::utils::JsonFields;
using tavlib::common::utils::Result;
using tavlib::common::utils::Status;

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

VersionDTO DecodeVersionDTO(const nlohmann::ordered_json& value) {
  // Built on the first call and shared by later ones.
  static const JsonFields<VersionDTO> fields = [] {
    JsonFields<VersionDTO> f("VersionDTO");
    f.Text("kind", &VersionDTO::Kind)
        .Text("updateVer", &VersionDTO::UpdateVer)
        .Text("updateUrl", &VersionDTO::UpdateUrl)
        .TextList("updateMessage", &VersionDTO::UpdateMessage)
        .TextList("fixMessage", &VersionDTO::FixMessage);
    return f;
  }();
  // With the replace handler, dump turns invalid UTF-8 into U+FFFD instead of throwing.
  VersionDTO v;
  // A field of a wrong type only leaves itself empty; the failure is not needed.
  (void)fields.Decode(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), &v);
  return v;
}

// Equal texts are not due, so a program already at the newest version is left alone; "v1.2.1" is
// due over "v1.2.0".
bool IsUpdateDue(std::string_view update_ver, std::string_view running_ver) {
  // string_view compares bytes as unsigned char, a prefix sorting first.
  return !update_ver.empty() && update_ver > running_ver;
}

bool IsTrustedUpdateURL(std::string_view update_url, std::string_view devops_url) {
  if (StartsWithNoCase(update_url, "https://")) return true;
  return StartsWithNoCase(devops_url, "http://") && StartsWithNoCase(update_url, "http://");
}

InstallFileOps InstallFileOps::Platform() {
  return InstallFileOps{
      .WriteFile = platform::WriteFileSynced,
      .Rename = platform::RenameFile,
      .Remove = platform::RemoveFile,
      .Hide = platform::HideFile,
  };
}

Status InstallProgram(std::string_view body, const std::string& program_file, const InstallFileOps& ops) {
  const std::string folder = platform::ParentFolder(program_file);
  const std::string name = platform::FileName(program_file);
  // Both side files share the program's folder, so the renames below never cross file systems. For
  // "/opt/app/server" they are "/opt/app/.server.new" and "/opt/app/.server.old".
  const std::string new_file = folder + "/." + name + ".new";
  const std::string old_file = folder + "/." + name + ".old";

  if (Status s = ops.WriteFile(new_file, body, program_file); !s.ok()) {
    (void)ops.Remove(new_file);
    return s;
  }
  (void)ops.Remove(old_file);
  // The old name was cleared just above because an earlier install may have left a hidden file
  // there. From here until the second rename, nothing stands under the program's name.
  if (Status s = ops.Rename(program_file, old_file); !s.ok()) {
    (void)ops.Remove(new_file);
    return s;
  }
  if (Status s = ops.Rename(new_file, program_file); !s.ok()) {
    (void)ops.Rename(old_file, program_file);
    return s;
  }
  // The new program is already in place, so a leftover old file does not fail the install.
  // Windows, for one, refuses to delete a program that is still running.
  if (!ops.Remove(old_file).ok()) (void)ops.Hide(old_file);
  return Status::OK();
}

CheckVerEnv CheckVerEnv::Process() {
  return CheckVerEnv{
      .RunningVersion = version::ServerVersion,
      .ProgramFile = platform::ProgramFile,
      .ProgramFolder = platform::ProgramFolder,
      .Ops = InstallFileOps::Platform(),
      .StartScript = platform::StartUpdateScript,
  };
}

void CheckVer(const cloud::CloudApi& cloud) { CheckVer(cloud, CheckVerEnv::Process()); }

void CheckVer(const cloud::CloudApi& cloud, const CheckVerEnv& env) {
  Result<std::string> answer = cloud.QueryMaxAppVersion();
  if (!answer.ok()) {
    Logger.Error(answer.message());
    return;
  }
  std::optional<nlohmann::ordered_json> payload = tavlib::net::cloud_client::AcceptedResultData(*answer);
  if (!payload) return;
  VersionDTO latest = DecodeVersionDTO(*payload);
  if (!IsUpdateDue(latest.UpdateVer, env.RunningVersion)) return;

  // Downloaded code is about to be run: take it only over https (unless the
  // operations service itself is plain http) and only from a successful,
  // non-empty answer.
  const std::string& devops_url = cloud.Endpoints().DevopsUrl;
  // The URL check below sees only the first address; this flag carries the same rule to redirects.
  const bool https_only = !StartsWithNoCase(devops_url, "http://");
  if (!IsTrustedUpdateURL(latest.UpdateUrl, devops_url)) {
    Logger.Info("refused update URL, https required: " + latest.UpdateUrl);
    return;
  }
  Result<DownloadAnswer> download = DownloadFile(latest.UpdateUrl, https_only);
  if (!download.ok()) {
    Logger.Info(download.message());
    return;
  }
  // DownloadFile hands back any status as success, so without this check the body of a 404 page
  // would be installed as the program.
  if (download->status < 200 || download->status > 299) {
    Logger.Info("update download answered status " + std::to_string(download->status));
    return;
  }
  if (download->body.empty()) {
    Logger.Info("update download is empty");
    return;
  }

  Result<std::string> program_file = env.ProgramFile();
  if (!program_file.ok()) {
    Logger.Info(program_file.message());
    return;
  }
  if (Status s = InstallProgram(download->body, *program_file, env.Ops); !s.ok()) {
    Logger.Info(s.message());
    return;
  }

  // Without a usable first argument the script is looked for beside the program file.
  Result<std::string> folder = env.ProgramFolder();
  std::string script_folder = folder.ok() ? *folder : platform::ParentFolder(*program_file);
  std::string output;
  // A failure here is only logged: the new program file stays installed. The script's output is
  // logged in this case alone.
  if (Status s = env.StartScript(script_folder, &output); !s.ok()) {
    Logger.Info("Result: " + output);
    Logger.Info("Error: " + s.message());
  }
}

}  // namespace service::jobs
