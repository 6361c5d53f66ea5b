/*
 * Tests the self-update from its single rules up to the whole daily job. The first tests call the
 * version comparison, the address check, the decoder and the bounded download directly, and the
 * install tests swap real files in a temporary folder, replacing single file operations to force
 * failures. The job tests then run CheckVer against a fake cloud whose version answer points back
 * at the same server's download path. Answers have to be set before CheckVer is called; the
 * outcome is read from the program file, the recorded requests, the started scripts and the
 * captured log.
 */
#include "service/jobs/check_ver.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "platform/update.h"
#include "service/jobs/check_ver_download.h"
#include "support/fake_cloud.h"
#include "support/temp_dir.h"

namespace service::jobs {
namespace {

using tavlib::common::utils::Result;
using tavlib::common::utils::Status;
using testing::LogCapture;

const std::string kVersionPath = "/devops/api/v1/appVersion/max";
const std::string kDownloadPath = "/files/quellin";

TEST(CheckVerTest, VersionsCompareAsTexts) {
  // The order is plain character order against "v1.0.0". "V2.0.0" is not due because 'V' sorts
  // before 'v', "v1.0" because it is a mere prefix, while "v1.0.0-beta" is due because it
  // continues past the whole running version.
  const std::pair<const char*, bool> cases[] = {
      {"", false},          {"v1.0.0", false},     {"V2.0.0", false},  {"1.2.0", false},
      {"v0.9.9", false},    {"v1.0", false},       {"v1.0.1", true},   {"v1.0.10", true},
      {"v2.0.0", true},     {"v1.0.0-beta", true}, {"w", true},
  };
  for (const auto& [ver, due] : cases) EXPECT_EQ(IsUpdateDue(ver, "v1.0.0"), due) << ver;
}

TEST(CheckVerTest, ProgramsComeOverHttpsUnlessTheOperationsServiceIsPlainHttp) {
  struct Case {
    const char* update_url;
    const char* devops_url;
    bool trusted;
  };
  // The scheme is matched without regard to case. A plain-http operations service lets http
  // through as well, but not ftp, file or an empty address.
  const Case cases[] = {
      {"https://dl.example.com/q", "https://devops.example.com", true},
      {"HTTPS://dl.example.com/q", "https://devops.example.com", true},
      {"http://dl.example.com/q", "https://devops.example.com", false},
      {"http://dl.example.com/q", "http://devops.example.com", true},
      {"https://dl.example.com/q", "http://devops.example.com", true},
      {"ftp://dl.example.com/q", "http://devops.example.com", false},
      {"file:///etc/passwd", "http://devops.example.com", false},
      {"", "http://devops.example.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTrustedUpdateURL(c.update_url, c.devops_url), c.trusted) << c.update_url << " via " << c.devops_url;
  }
}

TEST(CheckVerTest, AFieldOfTheWrongTypeStaysEmptyAndTheOthersAreRead) {
  // Keys match in any case, so "UPDATEVER" fills UpdateVer. The number in "kind" and the string
  // where a list is expected leave just their own fields empty instead of failing the whole
  // decode.
  auto v = DecodeVersionDTO(nlohmann::ordered_json::parse(
      R"({"kind":5,"UPDATEVER":"v1.0.1","updateUrl":"https://x/q","updateMessage":"no list","fixMessage":["a","b"]})"));
  EXPECT_EQ(v.Kind, "");
  EXPECT_EQ(v.UpdateVer, "v1.0.1");
  EXPECT_EQ(v.UpdateUrl, "https://x/q");
  EXPECT_TRUE(v.UpdateMessage.empty());
  EXPECT_EQ(v.FixMessage, (std::vector<std::string>{"a", "b"}));
}

TEST(DownloadFileTest, ABodyPastTheBoundFailsTheDownload) {
  support::FakeCloud cloud;
  cloud.Answer("/ten", {.status = 200, .body = "0123456789"});
  // The bound is inclusive: ten bytes pass a limit of 10. With a limit of 9 the same body gives an
  // error, not a shortened program.
  auto fits = DownloadFile(cloud.BaseURL() + "/ten", false, 10);
  ASSERT_TRUE(fits.ok()) << fits.message();
  EXPECT_EQ(fits->body, "0123456789");
  auto over = DownloadFile(cloud.BaseURL() + "/ten", false, 9);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.message(), "Get \"" + cloud.BaseURL() + "/ten\": download longer than 9 bytes");
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::WriteFile(program_, "old program");
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }
  // Has to stay above program_, whose initialiser builds its path from this folder.
  support::TempDir dir_;
  std::string program_ = dir_ / "quellin";
};

TEST_F(InstallTest, TheNewProgramTakesThePlaceOfTheOldOneWithItsRunPermission) {
  // A leftover from an earlier update must neither block the move of the running program to this
  // name nor survive the install.
  support::WriteFile(dir_ / ".quellin.old", "from an earlier update");
  ASSERT_TRUE(InstallProgram("new program", program_, InstallFileOps::Platform()).ok());
  EXPECT_EQ(support::ReadFile(program_), "new program");
  struct stat st {};
  ASSERT_EQ(::stat(program_.c_str(), &st), 0);
  // The new file has to take over the mode of the old one; without the execute bits it could not
  // be started.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(support::FileExists(dir_ / ".quellin.new"));
  EXPECT_FALSE(support::FileExists(dir_ / ".quellin.old"));
}

TEST_F(InstallTest, TheOldProgramIsMovedBackWhenTheNewOneCannotTakeItsName) {
  InstallFileOps ops = InstallFileOps::Platform();
  std::vector<std::pair<std::string, std::string>> renames;
  // Refuses just the step that gives the new file the program's name. The other renames really
  // happen, so the way back is tested on real files.
  ops.Rename = [&](const std::string& from, const std::string& to) {
    renames.emplace_back(from, to);
    if (from == dir_ / ".quellin.new") return Status::Error("rename refused");
    return platform::RenameFile(from, to);
  };
  Status s = InstallProgram("new program", program_, ops);
  // The caller gets the error of the refused step, even though the move back after it succeeded.
  EXPECT_EQ(s.message(), "rename refused");
  EXPECT_EQ(support::ReadFile(program_), "old program");
  // The order matters: the old program steps aside, the new one tries to take the name, and the
  // old one returns. Without the third step no program would be left under its name.
  EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{
                         {program_, dir_ / ".quellin.old"},
                         {dir_ / ".quellin.new", program_},
                         {dir_ / ".quellin.old", program_},
                     }));
}

TEST_F(InstallTest, AnOldFileThatCannotBeRemovedIsHidden) {
  InstallFileOps ops = InstallFileOps::Platform();
  std::vector<std::string> hidden;
  // Stands for a system such as Windows, where the file of a running program cannot be deleted.
  // The new program is already in place by then, so the install still succeeds.
  ops.Remove = [](const std::string&) { return Status::Error("in use"); };
  ops.Hide = [&](const std::string& path) {
    hidden.push_back(path);
    return Status::OK();
  };
  ASSERT_TRUE(InstallProgram("new program", program_, ops).ok());
  EXPECT_EQ(support::ReadFile(program_), "new program");
  EXPECT_EQ(hidden, std::vector<std::string>{dir_ / ".quellin.old"});
}

// The whole daily job against the fake cloud, on a program file of its own.
class CheckVerJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::WriteFile(program_, "old program");
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
    cloud_.Answer(kDownloadPath, {.status = 200, .body = "new program"});
  }

  // Sets the version answer anew, so a test can offer one version after another. The download
  // address is on the fake cloud itself, which lets the tests count the downloads.
  void Offer(const std::string& update_ver) {
    cloud_.Answer(kVersionPath, {.status = 200,
                                 .body = support::FakeCloud::Envelope(R"({"kind":"青岚","updateVer":")" + update_ver +
                                                                      R"(","updateUrl":")" + cloud_.BaseURL() +
                                                                      kDownloadPath + R"("})")});
  }

  // Starts from the real environment and replaces what would touch the test binary: the program
  // file and folder point into dir_. The running version is fixed so that the offered ones compare
  // the same way in every build. StartScript notes the folder and then really starts the script,
  // so a test's agent.sh decides how that ends.
  CheckVerEnv Env() {
    CheckVerEnv env = CheckVerEnv::Process();
    env.RunningVersion = "v1.0.0";
    env.ProgramFile = [this]() -> Result<std::string> { return program_; };
    env.ProgramFolder = [this]() -> Result<std::string> { return dir_.path(); };
    env.StartScript = [this](const std::string& folder, std::string* output) {
      scripts_.push_back(folder);
      return platform::StartUpdateScript(folder, output);
    };
    return env;
  }

  support::TempDir dir_;
  std::string program_ = dir_ / "quellin";
  // Has to be declared before api_, which reads its address on construction.
  support::FakeCloud cloud_;
  // The base ends in /devops, so the version query arrives at kVersionPath.
  service::cloud::CloudApi api_{{.DevopsUrl = cloud_.BaseURL() + "/devops"}};
  std::vector<std::string> scripts_;
};

TEST_F(CheckVerJobTest, OnlyANewerVersionTextIsDownloadedAndInstalled) {
  // A script that succeeds without output, so that even the rows that update leave the log empty.
  support::WriteFile(dir_ / "agent.sh", "exit 0\n");
  const std::pair<const char*, bool> cases[] = {
      {"v1.0.0", false}, {"", false}, {"V2.0.0", false}, {"1.2.0", false},
      {"v1.0.1", true},  {"v1.0.10", true}, {"v1.0.0-beta", true},
  };
  for (const auto& [ver, update] : cases) {
    LogCapture log;
    // An earlier row may have installed the new program, so each row starts again from the old
    // one.
    support::WriteFile(program_, "old program");
    // The fake cloud keeps its requests across rows, so a row's own downloads are the difference
    // from this count.
    size_t downloads = cloud_.RequestsTo(kDownloadPath).size();
    scripts_.clear();
    Offer(ver);
    CheckVer(api_, Env());
    EXPECT_EQ(cloud_.RequestsTo(kDownloadPath).size() - downloads, update ? 1u : 0u) << ver;
    EXPECT_EQ(support::ReadFile(program_), update ? "new program" : "old program") << ver;
    EXPECT_EQ(scripts_, update ? std::vector<std::string>{dir_.path()} : std::vector<std::string>{}) << ver;
    EXPECT_EQ(log.Text(), "") << ver;
  }
  auto queries = cloud_.RequestsTo(kVersionPath);
  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries[0].method, "GET");
  EXPECT_FALSE(queries[0].HasHeader("tenantId"));
  EXPECT_FALSE(queries[0].HasHeader("shopCode"));
}

TEST_F(CheckVerJobTest, TheUpdateScriptIsStartedBesideTheProgram) {
  // The marker is written under another name and then renamed, so it appears only when the script
  // has got through its work.
  support::WriteFile(dir_ / "agent.sh", "echo started > '" + dir_.path() + "/marker.tmp'; mv '" + dir_.path() +
                                            "/marker.tmp' '" + dir_.path() + "/marker'\n");
  Offer("v1.0.1");
  CheckVer(api_, Env());
  bool started = false;
  // Polls for up to 2000 times 5 ms, about ten seconds, so the test does not depend on the script
  // having ended when CheckVer returns.
  for (int i = 0; i < 2000 && !started; ++i) {
    started = support::FileExists(dir_ / "marker");
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(started);
  EXPECT_EQ(support::ReadFile(program_), "new program");
}

TEST_F(CheckVerJobTest, AFailedOrEmptyDownloadIsNeverInstalled) {
  // The 500 answer carries a usable body, which shows that the status alone is enough to refuse
  // it. The empty body is refused in spite of its status 200.
  const support::CannedAnswer answers[] = {{.status = 404, .body = "404 page not found"},
                                           {.status = 500, .body = "new program"},
                                           {.status = 200, .body = ""}};
  Offer("v1.0.1");
  for (const auto& answer : answers) {
    LogCapture log;
    cloud_.Answer(kDownloadPath, answer);
    CheckVer(api_, Env());
    EXPECT_EQ(support::ReadFile(program_), "old program") << answer.status;
    EXPECT_TRUE(scripts_.empty());
    // Exactly one line for each failed download, and no script start that could add its own.
    EXPECT_EQ(log.Messages("info").size(), 1u) << answer.status << ": " << log.Text();
    EXPECT_FALSE(support::FileExists(dir_ / ".quellin.new"));
  }
}

TEST_F(CheckVerJobTest, FailuresOfTheQueryAndOfTheScriptAreLogged) {
  {
    LogCapture log;
    // The message in the body of the failed answer is logged as it stands.
    cloud_.Answer(kVersionPath, {.status = 500, .body = R"({"message":"维护中"})"});
    CheckVer(api_, Env());
    EXPECT_EQ(log.Messages("error"), std::vector<std::string>{"维护中"});
  }
  {
    LogCapture log;  // an answer that is not accepted is as if none came
    // The HTTP status is 200, but the "500" inside the envelope makes the answer count as refused.
    // As "v9" sorts after "v1.0.0", it is not the version that stops the job here.
    cloud_.Answer(kVersionPath, {.status = 200, .body = support::FakeCloud::Envelope(
                                                    R"({"updateVer":"v9","updateUrl":"x"})", 200, "500")});
    CheckVer(api_, Env());
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(cloud_.RequestsTo(kDownloadPath).empty());
  }
  {
    LogCapture log;  // no agent.sh beside the program
    Offer("v1.0.1");
    CheckVer(api_, Env());
    EXPECT_EQ(support::ReadFile(program_), "new program") << "the installed program stays";
    // The install comes before the script, and a failed script does not undo it. The script's
    // output is logged first, then its exit status; 127 is the shell's code for a command it
    // cannot find.
    EXPECT_EQ(log.Messages("info"), (std::vector<std::string>{"Result: " + dir_.path() + "/agent.sh: not found",
                                                               "Error: exit status 127"}));
  }
}

}  // namespace
}  // namespace service::jobs
