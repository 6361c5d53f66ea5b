/*
 * Serves a temporary folder through Engine::Static and checks the answers for files, folders,
 * listings, conditional requests and byte ranges. The fixture builds the folder once per test, and
 * its Get helper sends a request through the whole engine, so slash redirects and method checks of
 * the router take part too. A recurring rule is that a path leading outside the folder looks
 * exactly like a missing one: 404 with an empty body. Tests that need further files or links add
 * them to the folder after it has been mounted.
 */
#include "tavlib/net/http_server/file_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/descriptor_limit.h"
#include "support/temp_dir.h"
#include "tavlib/net/http_server/engine.h"
#include "tavlib/net/http_server/http_date.h"
#include "tavlib/net/http_server/test_context.h"

namespace tavlib::net::http_server {
namespace {

namespace fs = std::filesystem;
using testing::MakeContext;
using testing::SentBody;

// images/ holds a day folder with one picture, a folder with an index page
// and a few oddly named files; a secret sits beside images/.
class FileServerTest : public ::testing::Test {
 protected:
  // The order matters: the folder and its files exist before the modification time is set and the
  // folder is mounted.
  void SetUp() override {
    root_ = dir_ / "images";
    fs::create_directories(root_ + "/20240101");
    fs::create_directories(root_ + "/site");
    // Ten bytes whose values equal their offsets, so the expected text of a range can be read off
    // its numbers.
    support::WriteFile(root_ + "/20240101/a.jpg", "0123456789");
    support::WriteFile(root_ + "/site/index.html", "<p>hi</p>");
    // The length is given explicitly so that the string holds exactly these two control bytes.
    support::WriteFile(root_ + "/a b?.dat", std::string("\x01\x02", 2));
    support::WriteFile(root_ + "/x&<y>.txt", "plain words");
    // Lies beside images/, not in it; its text must not turn up in an answer.
    support::WriteFile(dir_ / "quellin.json", "secret");
    // A fixed, known modification time.
    mod_ = std::chrono::sys_seconds(std::chrono::seconds(1700000000));
    // The file system uses its own clock, so the time is converted from system time; writing to
    // the file later would overwrite it.
    fs::last_write_time(root_ + "/20240101/a.jpg", std::chrono::file_clock::from_sys(mod_));
    engine_.Static("/images", root_);
  }

  // Sends one request through the engine and returns the finished context; the method comes last
  // because GET is the usual one.
  Context Get(const std::string& target, std::vector<std::pair<std::string, std::string>> headers = {},
              const std::string& method = "GET") {
    Context c = MakeContext(method, target, headers);
    engine_.Serve(c);
    return c;
  }

  support::TempDir dir_;
  // The served folder, a child of dir_, which leaves room beside it for files that must stay out
  // of reach.
  std::string root_;
  // Modification time of a.jpg in whole seconds, the precision of HTTP dates; the conditional
  // tests step around it.
  std::chrono::sys_seconds mod_;
  // Declared after dir_ and therefore destroyed before it, so the engine goes while its folder
  // still exists.
  Engine engine_;
};

TEST_F(FileServerTest, ServesAFileWithItsTypeTimeAndLength) {
  Context c = Get("/images/20240101/a.jpg");
  EXPECT_EQ(c.StatusCode(), 200);
  // SentBody gives the bytes a client would receive; other tests read Res().body where the answer
  // is plain text held in memory.
  EXPECT_EQ(SentBody(c), "0123456789");
  EXPECT_EQ(c.ResponseHeader("Content-Type"), "image/jpeg");
  EXPECT_EQ(c.ResponseHeader("Content-Length"), "10");
  EXPECT_EQ(c.ResponseHeader("Accept-Ranges"), "bytes");
  // This is 1700000000 seconds after the epoch, the time set in SetUp.
  EXPECT_EQ(c.ResponseHeader("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");

  // The escaped name stands for "a b?.dat"; an unescaped question mark would start the query
  // instead.
  EXPECT_EQ(Get("/images/a%20b%3F.dat").ResponseHeader("Content-Type"), "application/octet-stream");
  EXPECT_EQ(Get("/images/x&<y>.txt").ResponseHeader("Content-Type"), "text/plain; charset=utf-8");
}

// Covers plain and percent-encoded dot segments and slashes, a zero byte before a harmless ending,
// and a file used as if it were a folder.
TEST_F(FileServerTest, PathsNeverLeaveTheFolder) {
  // Each names something that exists only outside images/ (or nothing at all).
  for (const char* target : {"/images/../quellin.json", "/images/20240101/../../quellin.json",
                             "/images/%2e%2e/quellin.json", "/images/%2e%2e%2fquellin.json",
                             "/images/..%2f..%2fquellin.json", "/images/20240101/a.jpg%00.png",
                             "/images/nothing.jpg", "/images/20240101/a.jpg/more"}) {
    SCOPED_TRACE(target);
    Context c = Get(target);
    EXPECT_EQ(c.StatusCode(), 404);
    EXPECT_EQ(SentBody(c), "");
    // The 404 carries neither body nor type, so the answer does not reveal whether the target
    // exists elsewhere.
    EXPECT_FALSE(c.HasResponseHeader("Content-Type"));
  }
  // Dot segments that stay inside are simply resolved.
  EXPECT_EQ(SentBody(Get("/images/site/../20240101/./a.jpg")), "0123456789");
}

#ifndef _WIN32
// A file that is there but cannot be opened now (no descriptor left) is a
// server error the client may retry, never a 404.
TEST_F(FileServerTest, FileThatCannotBeOpenedNowIsAServerError) {
  EXPECT_EQ(Get("/images/20240101/a.jpg").StatusCode(), 200);  // the folder's handle is open
  // Takes up the free descriptors, so that opening a file fails while the file itself is still
  // there.
  support::NoFreeDescriptors no_descriptors;
  // Without this check the test would prove nothing on a system where the limit could not be
  // reached.
  ASSERT_TRUE(no_descriptors.active());
  Context file = Get("/images/20240101/a.jpg");
  Context index = Get("/images/site/");
  // The descriptors are given back before the results are checked, so that the last request below
  // can open the file again.
  ASSERT_TRUE(no_descriptors.Restore());
  // The index page of a folder follows the same rule as a file: the failure must not turn into a
  // 404 or a listing.
  for (Context* c : {&file, &index}) {
    EXPECT_EQ(c->StatusCode(), 500);
    EXPECT_EQ(c->Res().body, "500 Internal Server Error\n");
    EXPECT_EQ(c->ResponseHeader("Content-Type"), "text/plain; charset=utf-8");
  }
  EXPECT_EQ(Get("/images/20240101/a.jpg").StatusCode(), 200);
}
#endif

// An empty root must not be taken for the current directory or the file system root; the mount
// stays but finds nothing.
TEST_F(FileServerTest, EmptyRootServesNothing) {
  Engine e;
  e.Static("/images", "");
  Context c = MakeContext("GET", "/images/20240101/a.jpg");
  e.Serve(c);
  EXPECT_EQ(c.StatusCode(), 404);
  EXPECT_EQ(c.Res().body, "");
}

// The first two cases come from the router, with an absolute path and a 307 for HEAD. The others
// are relative to the request: "20240101/" asked from /images/20240101 leads to /images/20240101/,
// and "../a.jpg" asked from /images/20240101/a.jpg/ leads back to the file. An index page is sent
// to its folder, so that it has one address.
TEST_F(FileServerTest, RedirectsFoldersAndIndexPages) {
  struct Case {
    const char* target;
    const char* method;
    int status;
    const char* location;
  };
  const std::vector<Case> cases = {
      {"/images", "GET", 301, "/images/"},
      {"/images", "HEAD", 307, "/images/"},
      {"/images/20240101", "GET", 301, "20240101/"},
      {"/images/20240101?page=2", "GET", 301, "20240101/?page=2"},
      {"/images/site/index.html", "GET", 301, "./"},
      {"/images/20240101/a.jpg/", "GET", 301, "../a.jpg"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    Context c = Get(tc.target, {}, tc.method);
    EXPECT_EQ(c.StatusCode(), tc.status);
    EXPECT_EQ(c.ResponseHeader("Location"), tc.location);
  }
  // The folder's address gives the content of index.html instead of a listing.
  Context index = Get("/images/site/");
  EXPECT_EQ(index.StatusCode(), 200);
  EXPECT_EQ(SentBody(index), "<p>hi</p>");
  EXPECT_EQ(index.ResponseHeader("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(FileServerTest, ListsAFolderSortedWithEscapedNames) {
  Context c = Get("/images/");
  EXPECT_EQ(c.StatusCode(), 200);
  EXPECT_EQ(c.ResponseHeader("Content-Type"), "text/html; charset=utf-8");
  // Files and folders are sorted together by name, and folders end in a slash. Each name is
  // escaped twice over in different ways: for the link "<" becomes %3C, for the visible text it
  // becomes &lt;. Without this a file name could add markup to the page.
  EXPECT_EQ(SentBody(c),
            "<pre>\n"
            "<a href=\"20240101/\">20240101/</a>\n"
            "<a href=\"a%20b%3F.dat\">a b?.dat</a>\n"
            "<a href=\"site/\">site/</a>\n"
            "<a href=\"x&%3Cy%3E.txt\">x&amp;&lt;y&gt;.txt</a>\n"
            "</pre>\n");
}

TEST_F(FileServerTest, ConditionalRequests) {
  struct Case {
    std::string header;
    std::string value;
    int status;
  };
  // A date at or after the modification time gives 304 and one a second earlier gives 200, so the
  // comparison is exact to the second. An unreadable date is ignored. The last two are
  // preconditions that do not hold, hence 412.
  const std::vector<Case> cases = {
      {"If-Modified-Since", FormatHTTPDate(mod_), 304},
      {"If-Modified-Since", FormatHTTPDate(mod_ + std::chrono::hours(1)), 304},
      {"If-Modified-Since", FormatHTTPDate(mod_ - std::chrono::seconds(1)), 200},
      {"If-Modified-Since", "not a date", 200},
      {"If-None-Match", "*", 304},
      {"If-Unmodified-Since", FormatHTTPDate(mod_ - std::chrono::seconds(1)), 412},
      {"If-Match", "\"tag\"", 412},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.header + ": " + tc.value);
    Context c = Get("/images/20240101/a.jpg", {{tc.header, tc.value}});
    EXPECT_EQ(c.StatusCode(), tc.status);
    if (tc.status == 304) {
      // A 304 tells the client to use its own copy, so it has no body and no type but repeats the
      // time to compare with.
      EXPECT_EQ(SentBody(c), "");
      EXPECT_FALSE(c.HasResponseHeader("Content-Type"));
      EXPECT_EQ(c.ResponseHeader("Last-Modified"), FormatHTTPDate(mod_));
    }
  }
}

TEST_F(FileServerTest, SingleRanges) {
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  };
  // The file has 10 bytes, numbered 0 to 9. "-3" means the last three, so 10 - 3 = 7 gives 7-9,
  // and an end of 100 is cut to 9. A start at 10 or an empty suffix overlaps nothing: 416 with the
  // size in Content-Range. Next to a usable range the empty suffix is dropped, and the one left is
  // sent as a single range. A reversed range or another unit is malformed: 416 without
  // Content-Range.
  const std::vector<Case> cases = {
      {"bytes=0-3", 206, "bytes 0-3/10", "0123"},
      {"bytes=7-", 206, "bytes 7-9/10", "789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=5-100", 206, "bytes 5-9/10", "56789"},
      {"bytes=10-", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=-0", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=-0,2-3", 206, "bytes 2-3/10", "23"},
      {"bytes=3-1", 416, "", "invalid range\n"},
      {"items=0-1", 416, "", "invalid range\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.range);
    Context c = Get("/images/20240101/a.jpg", {{"Range", tc.range}});
    EXPECT_EQ(c.StatusCode(), tc.status);
    EXPECT_EQ(c.ResponseHeader("Content-Range"), tc.content_range);
    EXPECT_EQ(SentBody(c), tc.body);
    if (tc.status == 206) {
      // The length is that of the part sent, not of the file.
      EXPECT_EQ(c.ResponseHeader("Content-Length"), std::to_string(tc.body.size()));
    }
  }
  // A range that does not fit the current file version is ignored under If-Range.
  Context stale = Get("/images/20240101/a.jpg",
                      {{"Range", "bytes=0-1"}, {"If-Range", FormatHTTPDate(mod_ - std::chrono::hours(1))}});
  // The If-Range date is an hour older than the file, so the client's partial copy may be
  // outdated; it gets the whole file with 200 instead of two bytes that might not fit.
  EXPECT_EQ(stale.StatusCode(), 200);
  EXPECT_EQ(SentBody(stale), "0123456789");
}

// Two separate ranges arrive as one multipart body, in which each part has its own Content-Range
// and the type of the file.
TEST_F(FileServerTest, SeveralRangesAsMultipart) {
  Context c = Get("/images/20240101/a.jpg", {{"Range", "bytes=0-1,8-"}});
  ASSERT_EQ(c.StatusCode(), 206);
  std::string type = c.ResponseHeader("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(type.substr(0, prefix.size()), prefix);
  // The boundary is read from the answer, since the test does not know it beforehand.
  std::string b = type.substr(prefix.size());
  // The first delimiter has no line break before it, the following ones do, and the last one ends
  // in two more dashes. The open range "8-" becomes 8-9.
  std::string expected = "--" + b + "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: image/jpeg\r\n\r\n01" +
                         "\r\n--" + b + "\r\nContent-Range: bytes 8-9/10\r\nContent-Type: image/jpeg\r\n\r\n89" +
                         "\r\n--" + b + "--\r\n";
  EXPECT_EQ(SentBody(c), expected);
  // The total includes the delimiters and part headers, not just the four bytes of content.
  EXPECT_EQ(c.ResponseHeader("Content-Length"), std::to_string(expected.size()));
}

// Range sets that cost more than the file, or that a client could use to
// make a small request into a large answer, get the whole file.
TEST_F(FileServerTest, WastefulRangeSetsGetTheWholeFile) {
  // With 100 bytes, the 33 single bytes up to offset 64 all exist, so that case can fail only by
  // its number of ranges.
  const std::string big(100, 'b');
  support::WriteFile(root_ + "/big.dat", big);
  // Distinct single bytes 0, 2, 4, ...: `n` of them.
  auto spread = [](int n) {
    std::string r = "bytes=";
    // For n = 3 this gives "bytes=0-0,2-2,4-4"; the gaps keep the ranges from touching.
    for (int i = 0; i < n; ++i) r += (i ? "," : "") + std::to_string(2 * i) + "-" + std::to_string(2 * i);
    return r;
  };
  std::string repeated = "bytes=";
  // Each round adds four characters, about 64,000 in all, and the last comma leaves an empty entry
  // at the end.
  for (int i = 0; i < 16000; ++i) repeated += "0-0,";
  struct Case {
    const char* name;
    std::string range;
    int status;
  };
  // Up to 32 ranges are honoured. Sharing a byte is enough for the whole file, as 3 to 5 in
  // "0-5,3-8", while "0-4,5-9" only touch and pass. The last case asks for 70 + 50 = 120 bytes of
  // a file of 100.
  const Case cases[] = {
      {"33 ranges", spread(33), 200},
      {"32 ranges", spread(32), 206},
      {"one byte 16,000 times", repeated, 200},
      {"overlapping", "bytes=0-5,3-8", 200},
      {"the same twice", "bytes=10-19,10-19", 200},
      {"adjacent", "bytes=0-4,5-9", 206},
      {"more than the file", "bytes=0-69,-50", 200},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Context c = Get("/images/big.dat", {{"Range", tc.range}});
    EXPECT_EQ(c.StatusCode(), tc.status);
    if (tc.status == 200) {
      EXPECT_EQ(SentBody(c), big);
      // The ranges are ignored rather than refused, so nothing in the answer may mark it as
      // partial.
      EXPECT_EQ(c.ResponseHeader("Content-Range"), "");
    }
  }
}

// Only regular files and folders whose real place is inside the folder are
// served: a FIFO (which would block the opening thread) and links leading
// out are as missing.
TEST_F(FileServerTest, SpecialFilesAndLinksOutAreMissing) {
  // The name ends in .jpg, so the file has to be told apart by its kind and not by its name.
  ASSERT_EQ(::mkfifo((root_ + "/20240101/pipe.jpg").c_str(), 0600), 0);
  fs::create_directory_symlink(dir_.path(), root_ + "/up");
  fs::create_symlink(dir_ / "quellin.json", root_ + "/secret.json");
  fs::create_symlink("/etc/passwd", root_ + "/passwd");
  fs::create_directories(root_ + "/linked");
  // Here the folder is inside and just its index page leads out, so the check has to cover the
  // index file as well.
  fs::create_symlink(dir_ / "quellin.json", root_ + "/linked/index.html");
  // Links that stay inside are served as what they lead to.
  fs::create_symlink(root_ + "/20240101/a.jpg", root_ + "/same.jpg");
  // Links to folders count too: a path that goes through one is judged by where it ends.
  fs::create_directory_symlink(root_ + "/20240101", root_ + "/day");
  for (const char* target : {"/images/20240101/pipe.jpg", "/images/up/quellin.json", "/images/up/", "/images/secret.json",
                             "/images/passwd"}) {
    SCOPED_TRACE(target);
    Context c = Get(target);
    EXPECT_EQ(c.StatusCode(), 404);
    EXPECT_EQ(SentBody(c), "");
  }
  Context linked_index = Get("/images/linked/");
  // The folder itself is still answered; the linked page is treated as if it were not there, and
  // its text must not appear.
  EXPECT_EQ(linked_index.StatusCode(), 200);
  EXPECT_EQ(SentBody(linked_index).find("secret"), std::string::npos);
  EXPECT_EQ(SentBody(Get("/images/same.jpg")), "0123456789");
  EXPECT_EQ(SentBody(Get("/images/day/a.jpg")), "0123456789");
  // Opened directly, a FIFO fails at once rather than waiting for a writer.
  EXPECT_FALSE(platform::OpenFile::Open(root_ + "/20240101/pipe.jpg").ok());
}

// The mount takes GET and HEAD. A POST finds no route and gets the router's own 404 with its text,
// unlike the empty 404 for a missing file.
TEST_F(FileServerTest, OnlyGetAndHeadReachTheFiles) {
  EXPECT_EQ(Get("/images/20240101/a.jpg", {}, "HEAD").StatusCode(), 200);
  Context post = Get("/images/20240101/a.jpg", {}, "POST");
  EXPECT_EQ(post.StatusCode(), 404);
  EXPECT_EQ(post.Res().body, "404 page not found");
}

}  // namespace
}  // namespace tavlib::net::http_server
