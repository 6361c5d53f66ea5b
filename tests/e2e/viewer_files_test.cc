// The work-log viewer's files as the running program serves them: each one
// byte for byte as in assets/ui, with its media type, and none of them pointing
// the browser at another host (the page must work on a LAN without internet).

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/http_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace {

using support::HttpRequest;

// Points into the source tree, so the served bytes are compared with the files the program was
// built from.
const std::string kAssets = std::string(QUELLIN_SOURCE_DIR) + "/assets/ui";

// Every file of assets/ui with the path it is served at.
struct ServedFile {
  // Relative to kAssets, with forward slashes; it serves for reading the file back and for
  // choosing its expected type.
  std::string name;
  std::string path;
};

// Walks the folder at run time, so a file added to assets/ui is tested without an entry here. The
// order is whatever the file system gives, and a missing folder throws.
std::vector<ServedFile> ViewerFiles() {
  std::vector<ServedFile> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kAssets)) {
    if (!entry.is_regular_file()) continue;
    std::string name = std::filesystem::relative(entry.path(), kAssets).generic_string();
    // Only the top-level index.html is expected at the bare folder path. A nested "img/a.svg"
    // would be expected at "/ui/img/a.svg".
    out.push_back({name, name == "index.html" ? "/ui/" : "/ui/" + name});
  }
  return out;
}

// An unlisted extension yields a text that is no media type. The Content-Type comparison then
// fails and names the extension, so a new kind of file needs its type added here.
std::string ExpectedType(const std::string& name) {
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  return "(no type known for " + ext + ")";
}

// A reference that names a host: "scheme://x" or a protocol-relative "//x".
// A comment ("// text") has a space after its slashes and is not one. The one
// allowed exception is the SVG namespace name, which is never fetched.
std::vector<std::string> HostReferences(std::string text) {
  const std::string kSvgNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";
  for (size_t at; (at = text.find(kSvgNamespace)) != std::string::npos;) text.erase(at, kSvgNamespace.size());
  static const std::regex kHost(R"(([A-Za-z][A-Za-z0-9+.-]*:)?//[^\s/"'`<>()*\\])");
  std::vector<std::string> hits;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kHost); it != std::sregex_iterator(); ++it) {
    hits.push_back(it->str());
  }
  return hits;
}

// Tests the helper itself, because a pattern that matched nothing would let the check on the
// served files pass unnoticed.
TEST(ViewerHostReferences, FindsEveryFormOfAnotherHost) {
  struct Case {
    std::string text;
    bool names_a_host;
  };
  const Case cases[] = {
      {R"(<script src="https://cdn.example.com/x.js">)", true},
      {R"(<link href="//fonts.example.com/a.css">)", true},
      {R"(@import url(http://example.com/a.css);)", true},
      {R"(fetch('ws://10.0.0.1:8090/x'))", true},
      {R"(const a = `http://${host}/`;)", true},
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><a href="http://x.example/">)", true},
      {"// a comment\nconst API = '/api/v1/quellin/';", false},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)", false},
      {R"(img.src = '/images/20220523/1.jpeg'; /* // */)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(!HostReferences(c.text).empty(), c.names_a_host) << c.text;
}

// The bytes a gzip member holds, or "(not gzip)".
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  // Window bits 15 allow the largest deflate window, and the added 16 makes zlib accept only a
  // gzip header. A bare deflate or zlib stream is therefore reported as not gzip.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return "(not gzip)";
  // Room for 1 MiB of output. Longer content does not reach Z_STREAM_END in the single call below
  // and also comes back as "(not gzip)".
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // Cuts off the unused zero bytes, so that the result can be compared with the file by ==.
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "(not gzip)";
}

// GoogleTest builds a new fixture object for each test, so each one has its own ServiceFixture and
// can write images or register cameras without affecting the others.
class ViewerFilesTest : public ::testing::Test {
 protected:
  // The tenant is configured as a number, yet the requests and the identity answer carry it as the
  // text "42". The shop code is not plain ASCII, which takes UTF-8 through configuration, headers
  // and JSON.
  ViewerFilesTest() : f_([](nlohmann::ordered_json& c) { c["TenantID"] = 42; c["ShopCode"] = "店-7"; }) {}
  // A fatal failure in SetUp keeps the test body from running, so a service that did not start
  // gives one error with its stderr.
  void SetUp() override { ASSERT_TRUE(f_.started) << f_.proc.Stderr(); }
  support::ServiceFixture f_;
};

TEST_F(ViewerFilesTest, ServesEveryFileWithItsTypeAndNoOtherHost) {
  const std::vector<ServedFile> files = ViewerFiles();
  // Without a minimum, an empty folder would leave the loop with nothing to check.
  ASSERT_GE(files.size(), 3u);
  bool has_page = false;
  for (const ServedFile& file : files) {
    SCOPED_TRACE(file.path);
    has_page = has_page || file.path == "/ui/";
    auto res = HttpRequest(f_.port, "GET", file.path);
    // Stops the test here, since the header and body checks would only repeat the same failure for
    // an error answer.
    ASSERT_EQ(res.status, 200) << res.error;
    EXPECT_EQ(res.Header("Content-Type"), ExpectedType(file.name));
    EXPECT_EQ(res.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res.Header("Cache-Control"), "no-cache");
    EXPECT_EQ(res.body, support::ReadFile(kAssets + "/" + file.name)) << "served bytes differ from assets/ui";
    EXPECT_EQ(HostReferences(res.body), std::vector<std::string>{});

    // HEAD must describe the file as GET does, but send no body.
    auto head = HttpRequest(f_.port, "HEAD", file.path);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Type"), ExpectedType(file.name));
    EXPECT_EQ(head.body, "");
  }
  EXPECT_TRUE(has_page);

  // The page itself may load nothing from elsewhere, whatever a file says.
  auto page = HttpRequest(f_.port, "GET", "/ui/");
  const std::string policy = page.Header("Content-Security-Policy");
  // Searches for the one directive, so the policy may hold others beside it.
  EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
  EXPECT_NE(page.body.find("<title>青岚"), std::string::npos);
}

TEST_F(ViewerFilesTest, TextFilesGoOutCompressedToBrowsersThatTakeGzip) {
  for (const char* name : {"index.html", "viewer.js", "viewer.css"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(name) == "index.html" ? "/ui/" : "/ui/" + std::string(name);
    const std::string original = support::ReadFile(kAssets + "/" + name);
    auto gz = HttpRequest(f_.port, "GET", path, "", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_EQ(gz.status, 200) << gz.error;
    EXPECT_EQ(gz.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(gz.Header("Vary"), "Accept-Encoding");
    // Compression must save more than half: an original of 30,000 bytes has to arrive in fewer
    // than 15,000.
    EXPECT_LT(gz.body.size() * 2, original.size());
    EXPECT_EQ(Gunzip(gz.body), original);
    // "gzip;q=0" contains the word gzip but refuses it, so looking for the name alone in the
    // header would not pass. The other two leave gzip out.
    for (const char* refuses : {"identity", "gzip;q=0", "br"}) {
      auto plain = HttpRequest(f_.port, "GET", path, "", {{"Accept-Encoding", refuses}});
      EXPECT_EQ(plain.Header("Content-Encoding"), "") << refuses;
      EXPECT_EQ(plain.body, original) << refuses;
    }
  }
}

// Images and their thumbnails never change once written, so browsers keep them;
// a thumbnail that cannot be made is the image itself.
TEST_F(ViewerFilesTest, ImagesAndThumbnailsAreKeptByTheBrowser) {
  const std::string day = f_.dir / (support::ImagesFolderName() + "/20240309");
  std::filesystem::create_directories(day);
  // These bytes are no JPEG, so no thumbnail can be made from them and both paths must answer with
  // the same content.
  support::WriteFile(day + "/not-a-picture.jpeg", "plain bytes");
  for (const char* path : {"/images/20240309/not-a-picture.jpeg", "/thumbs/20240309/not-a-picture.jpeg"}) {
    auto res = HttpRequest(f_.port, "GET", path);
    ASSERT_EQ(res.status, 200) << path;
    // The max-age is one year in seconds.
    EXPECT_EQ(res.Header("Cache-Control"), "public, max-age=31536000, immutable") << path;
    EXPECT_EQ(res.body, "plain bytes") << path;
  }
  // A "not found" must not carry the long cache header, or a browser could go on using it after
  // the picture exists. The last path tries to climb out of the image folder.
  for (const char* path : {"/thumbs/20240309/missing.jpeg", "/thumbs/20240309/", "/thumbs/../quellin.json"}) {
    auto res = HttpRequest(f_.port, "GET", path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.Header("Cache-Control"), "") << path;
  }
  EXPECT_EQ(HttpRequest(f_.port, "GET", "/images/").Header("Cache-Control"), "");
}

// The viewer's own read-only routes: the identity headers as every API route,
// and no camera password in the answer the page receives.
TEST_F(ViewerFilesTest, ViewerRoutesNeedTheIdentityAndGiveNoPasswords) {
  nlohmann::ordered_json camera = {{"cameraUUID", ""}, {"cameraIP", "10.0.0.7"}, {"cameraSN", "SN-7"},
                                   {"cameraPort", "554"}, {"loginName", "admin"}, {"password", "pw-secret"},
                                   {"cameraName", "前门"}, {"state", 1}};
  nlohmann::ordered_json registration = {{"cameraInfoDTOList", nlohmann::ordered_json::array({camera})},
                                         {"computerUUID", ""}, {"computerSN", "PC-7"}, {"computerName", "前台"}};
  const auto identity = support::Identity("42", "店-7");
  // The camera has to be registered first, because the reads below look it up by the computer's
  // serial number, PC-7.
  ASSERT_EQ(HttpRequest(f_.port, "POST", "/api/v1/quellin/saveCameraInfo", registration.dump(), identity).status, 200);

  auto client = HttpRequest(f_.port, "GET", "/api/v1/quellin/getCameraInfo?computerSN=PC-7", "", identity).Json();
  EXPECT_EQ(client["data"]["resultData"][0]["password"], "pw-secret");  // the client programs keep theirs
  auto viewer = HttpRequest(f_.port, "GET", "/api/v1/quellin/getViewerCameraInfo?computerSN=PC-7", "", identity);
  ASSERT_EQ(viewer.status, 200) << viewer.body;
  // Searches the whole body, so the password would also be found under another key. The camera
  // name checked next shows that the answer is not merely empty.
  EXPECT_EQ(viewer.body.find("pw-secret"), std::string::npos);
  EXPECT_EQ(viewer.Json()["data"]["resultData"][0]["cameraName"], "前门");
  EXPECT_FALSE(viewer.Json()["data"]["resultData"][0].contains("password"));

  const std::string filter = R"({"page":1,"size":20,"cameraName":"前门"})";
  struct Route {
    const char* method;
    const char* path;
    std::string body;
  };
  // Each route is called twice with the same body, with and without the identity headers, so the
  // headers alone explain the different result.
  for (const Route& r : {Route{"POST", "/api/v1/quellin/getViewerDailyRecordList", filter},
                         Route{"POST", "/api/v1/quellin/getDailyRecordDayCount", filter},
                         Route{"GET", "/api/v1/quellin/getDailyRecordCameras", ""},
                         Route{"GET", "/api/v1/quellin/getViewerCameraInfo?computerSN=PC-7", ""}}) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(HttpRequest(f_.port, r.method, r.path, r.body, identity).status, 200);
    auto anonymous = HttpRequest(f_.port, r.method, r.path, r.body);
    // A missing identity is answered with HTTP status 500 and the text "500" as resultCode,
    // whereas a wrongly typed field, as in the number for cameraName below, gives 400.
    EXPECT_EQ(anonymous.status, 500);
    EXPECT_EQ(anonymous.Json()["data"]["resultCode"], "500");
  }
  auto bad = HttpRequest(f_.port, "POST", "/api/v1/quellin/getDailyRecordDayCount", R"({"cameraName":7})", identity);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.Json()["data"]["resultData"], "请检查参数");

  // Asked for without identity headers, unlike the API routes above.
  auto clock = HttpRequest(f_.port, "GET", "/ui/clock.json").Json();
  // regex_match has to cover the whole value: "UTC+08:00" passes, "UTC+8" does not.
  EXPECT_TRUE(std::regex_match(clock["zone"].get<std::string>(), std::regex(R"(UTC[+-]\d\d:\d\d)"))) << clock.dump();
  EXPECT_TRUE(std::regex_match(clock["today"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d)"))) << clock.dump();
}

TEST_F(ViewerFilesTest, FolderPathRedirectsAndUnknownFilesAreNotFound) {
  auto bare = HttpRequest(f_.port, "GET", "/ui");
  EXPECT_EQ(bare.status, 301);
  EXPECT_EQ(bare.Header("Location"), "/ui/");
  auto with_query = HttpRequest(f_.port, "GET", "/ui?x=1");
  // The redirect must carry the query along.
  EXPECT_EQ(with_query.Header("Location"), "/ui/?x=1");

  // The exact error status is left open here. What counts is that none of these paths gives 200 or
  // lets the configuration's text "QuellinUrl" out. "/UI/" also holds the paths to their letter
  // case.
  for (const char* path : {"/ui/nothing.js", "/ui/../quellin.json", "/ui/index.html/", "/UI/"}) {
    auto res = HttpRequest(f_.port, "GET", path);
    EXPECT_NE(res.status, 200) << path;
    EXPECT_EQ(res.body.find("QuellinUrl"), std::string::npos) << path;
  }
  EXPECT_EQ(HttpRequest(f_.port, "POST", "/ui/").status, 404);
}

TEST_F(ViewerFilesTest, IdentityAnswerHoldsTheConfiguredTenantAndShopOnly) {
  auto res = HttpRequest(f_.port, "GET", "/ui/identity.json");
  ASSERT_EQ(res.status, 200) << res.error;
  EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
  // Exactly the two values, in this order; no cloud address and no secret.
  EXPECT_EQ(res.body, R"({"tenantId":"42","shopCode":"店-7"})");
}

}  // namespace
