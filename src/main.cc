// The service's entry point: brings the pieces up in a fixed order, gives the
// main thread to the tray icon and ends the process when the tray returns.

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "models/migrate.h"
#include "pkg/common/identity.h"
#include "pkg/db/store.h"
#include "pkg/setting/app_config.h"
#include "pkg/tray/notify_icon.h"
#include "pkg/tray/startup_failure.h"
#include "platform/file_limit.h"
#include "platform/http_transport.h"
#include "platform/tray.h"
#include "platform/update.h"
#include "routers/router.h"
#include "service/cloud/cloud_api.h"
#include "service/image_store/image_store.h"
#include "service/jobs/image_sweep.h"
#include "service/jobs/job_table.h"
#include "service/jobs/prune_images.h"
#include "service/jobs/update_config_info.h"
#include "service/snapshots/entry_committer.h"
#include "service/work_log/log_workbook.h"
#include "tavlib/common/log/logger.h"
#include "tavlib/common/utils/flags.h"
#include "tavlib/common/utils/memory_reserve.h"
#include "tavlib/cron/cron_clock.h"
#include "tavlib/net/http_server/server.h"
#include "version/version.h"

namespace {

// The image store's journal of files not yet settled, beside the database.
constexpr const char* kImageJournal = "./quellin.pending";

using tavlib::common::log::Logger;

bool ParseCommandLine(int argc, char** argv) {
  bool is_debug = false;
  tavlib::common::utils::FlagSet flags(argc > 0 ? argv[0] : "");
  flags.BoolVar(&is_debug, "debug", false, "isDebug");
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = flags.Parse(args);
  if (result.outcome != tavlib::common::utils::FlagSet::Outcome::kOk) {
    std::fputs(result.output.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(2);
  }
  return is_debug;
}

// Ends the process with `status` at once: the server, the schedule and any
// running job are cut off where they are, and no static destructor runs under
// their feet.
[[noreturn]] void EndProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// Letters, digits, blanks and ASCII symbols: what an HTTP header can carry.
bool IsPrintableAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto code = service::work_log::LogWorkbook::RunWriterIfAsked(argc, argv)) return *code;
  // Before any thread exists, so that every thread inherits the mask and the
  // tray loop alone receives SIGINT and SIGTERM.
  platform::HoldTerminationSignals();
  // Memory held back so that running out fails one request, not the process.
  tavlib::common::utils::ArmMemoryReserve();
  // A client that hangs up must not end the process through a write on its
  // socket. A no-op handler rather than SIG_IGN, so that programs started
  // later get the default back.
#ifdef SIGPIPE
  ::signal(SIGPIPE, [](int) {});
#endif
  platform::SetProgramArg0(argc > 0 ? argv[0] : "");
  // Idle connections must not use up the descriptors that accepting, the
  // database and image files need; a failure leaves the limit as it was.
  (void)platform::RaiseOpenFileLimit();

  bool is_debug = ParseCommandLine(argc, argv);
  tavlib::common::log::InitLogger(is_debug);
  // A fatal start is also shown on screen, where a windowed program has no other voice.
  Logger.SetFatalHook([](std::string_view msg) { pkg::tray::ShowStartupFailure(msg, ""); });
  Logger.Info(std::string("Version: ") + version::ServerVersion);

  pkg::setting::LoadJsonConfig("./quellin.json");
  // The one reader of the configuration: every part below is handed what it uses.
  const pkg::setting::AppConfigRecord& config = pkg::setting::AppConfig;
  Logger.SetFatalHook([port = config.Port](std::string_view msg) { pkg::tray::ShowStartupFailure(msg, port); });
  if (auto s = service::image_store::CheckImageFolder(config.ImagePath); !s.ok())
    Logger.Error(s.message());

  if (auto s = pkg::db::Setup(); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    EndProcess(2);
  }
  // The one reader of the process-wide store handle: every part below is handed it.
  pkg::db::Store* const store = pkg::db::Db;

  // The image folder and its journal of pending files (beside the database, so
  // that each service on a shared folder accounts for its own); both live
  // until the process ends.
  auto images = service::image_store::ImageStore::Open(config.ImagePath, kImageJournal);
  if (!images.ok()) {
    std::fprintf(stderr, "%s\n", images.message().c_str());
    Logger.Error(images.message());
    EndProcess(2);
  }
  static service::image_store::ImageStore* image_store = images->release();
  static service::snapshots::EntryCommitter* committer =
      new service::snapshots::EntryCommitter(store, image_store);

  pkg::common::CurShopCode = config.ShopCode;
  if (pkg::common::CurShopCode.empty()) Logger.Error("店铺编号未配置");
  if (!IsPrintableAscii(pkg::common::CurShopCode))
    Logger.Error("店铺编号 ShopCode 含有字母、数字和 ASCII 符号以外的字符（如汉字）：浏览器无法在请求头里发送它，查看器的每个面板都会失败，"
                 "云端请求头里也只能带上原始的 UTF-8 字节。请在 quellin.json 里改用字母、数字和 ASCII 符号");

  // The HTTP client library is set up once, before any thread can call the cloud.
  platform::InitTransport();
  // The cloud client, the clock and the settings the parts are made with; all
  // live until the process ends.
  static const service::cloud::CloudApi* cloud = new service::cloud::CloudApi(service::cloud::CloudEndpoints{
      .QuellinUrl = config.Url.QuellinUrl,
      .DevopsUrl = config.Url.DevopsUrl,
      .TenantID = pkg::common::CurTenantIDStr,
      .ShopCode = pkg::common::CurShopCode,
  });
  static tavlib::cron::Clock* schedule_clock = new tavlib::cron::SystemClock();
  const service::host::LocalEndpoint endpoint{.LocalIp = config.LocalIp, .Port = config.Port};
  const service::jobs::RetentionRules retention{config.RetentionDays, config.MinFreeMB, config.PruneNotUploaded};
  service::jobs::Quartz({.Store = store,
                         .Images = image_store,
                         .Cloud = cloud,
                         .ScheduleClock = schedule_clock,
                         .ImagePath = config.ImagePath,
                         .Endpoint = endpoint,
                         .Retention = retention});
  // Nothing else waits for the schema step, but the listener does (briefly),
  // so that the first requests of a brand-new database find their tables.
  std::promise<void> migrated;
  std::shared_future<void> schema_ready = migrated.get_future().share();
  std::thread([done = std::move(migrated), store, retention]() mutable {
    // Each failure is logged where it happens; a table still missing shows
    // up as its queries' failure, so the start goes on.
    (void)models::Migrate(store);
    done.set_value();
    // What uploads cut off at the last run left behind, then the start-up
    // run of image pruning, once their tables surely exist.
    (void)service::jobs::SweepImageLeftovers(store, *image_store);
    service::jobs::PruneImages(store, *image_store, retention, schedule_clock->Now());
  }).detach();
  std::thread([endpoint, folder = config.ImagePath] { service::jobs::UpdateConfigInfo(*cloud, endpoint, folder); })
      .detach();

  // Lives until the process ends; the server thread reads it throughout.
  static const tavlib::net::http_server::Engine* engine = new tavlib::net::http_server::Engine(routers::InitRouter({
      .Handlers = {.Store = store,
                   .Images = image_store,
                   .Committer = committer,
                   .Cloud = cloud,
                   .ImagePath = config.ImagePath,
                   .Endpoint = endpoint},
      .ApiToken = config.ApiToken,
      .AllowedHosts = config.AllowedHosts,
      .AllowedOrigins = config.AllowedOrigins,
  }));
  tavlib::net::http_server::ServerSettings settings;
  settings.addr = ":" + config.Port;

  Logger.Info(std::string("==========服务端版本号：") + version::ServerVersion);
  Logger.Info("----------HTTP服务已启动 端口:" + settings.addr);

  std::thread([settings, schema_ready] {
    schema_ready.wait_for(std::chrono::seconds(10));
    auto s = tavlib::net::http_server::ListenAndServe(*engine, settings);
    if (!s.ok()) Logger.Fatal("Listen: " + s.message());
  }).detach();

  Logger.Info("- - - - - - - - - - 初始化windows右键管理服务- - - - - - - - - -");
  pkg::tray::InitWindowsNotifyIcon("./quellin.ico", config.BrowserPort);

  Logger.Info("Server exiting");
  pkg::db::CloseDB();
  EndProcess(0);
}
