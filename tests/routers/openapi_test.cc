// The published API document must describe exactly the routes the engine
// serves, so that it cannot drift from the code.
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "routers/router.h"

namespace {

using Json = nlohmann::ordered_json;  // keeps key order for the envelope check
using RouteSet = std::set<std::pair<std::string, std::string>>;

Json LoadDocument() {
  std::ifstream in(std::string(QUELLIN_SOURCE_DIR) + "/docs/openapi.json");
  EXPECT_TRUE(in.good()) << "docs/openapi.json not readable";
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());  // throws, and so fails the test, on bad JSON
}

// Keys of a path item that name operations (the others, such as
// "parameters", are shared by them).
bool IsOperation(const std::string& key) {
  static const std::set<std::string> kMethods = {"get", "put", "post", "delete", "options", "head", "patch", "trace"};
  return kMethods.count(key) > 0;
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Static routes appear in the document as several paths below their prefix
// (listings, files); they all count as the one route prefix + "/{path}".
std::string RouteOf(const std::string& path, const std::set<std::string>& static_prefixes) {
  for (const std::string& prefix : static_prefixes) {
    if (path.rfind(prefix + "/", 0) == 0) return prefix + "/{path}";
  }
  return path;
}

std::set<std::string> StaticPrefixes() {
  std::set<std::string> out;
  for (const auto& r : routers::InitRouter().Routes()) {
    if (r.is_static) out.insert(r.path);
  }
  return out;
}

// Method/path pairs of the document, without the preflight answer that every
// path carries.
RouteSet DocumentedRoutes(const Json& doc, const std::set<std::string>& static_prefixes) {
  RouteSet out;
  for (const auto& [path, item] : doc.at("paths").items()) {
    for (const auto& [method, op] : item.items()) {
      if (IsOperation(method) && method != "options") out.insert({Upper(method), RouteOf(path, static_prefixes)});
    }
  }
  return out;
}

// Static routes are written as their prefix followed by a path template.
RouteSet EngineRoutes() {
  RouteSet out;
  for (const auto& r : routers::InitRouter().Routes()) {
    out.insert({r.method, r.is_static ? r.path + "/{path}" : r.path});
  }
  return out;
}

std::string Describe(const RouteSet& routes) {
  std::string s;
  for (const auto& [method, path] : routes) s += "\n  " + method + " " + path;
  return s;
}

void CollectRefs(const Json& node, std::set<std::string>* refs) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      if (key == "$ref" && value.is_string()) refs->insert(value.get<std::string>());
      CollectRefs(value, refs);
    }
  } else if (node.is_array()) {
    for (const auto& value : node) CollectRefs(value, refs);
  }
}

TEST(OpenApiDocument, IsOpenApi31) {
  Json doc = LoadDocument();
  EXPECT_EQ(doc.at("openapi").get<std::string>().rfind("3.1.", 0), 0u);
  EXPECT_TRUE(doc.at("info").contains("title"));
  EXPECT_TRUE(doc.at("info").contains("version"));
}

TEST(OpenApiDocument, MatchesTheRouterTable) {
  RouteSet documented = DocumentedRoutes(LoadDocument(), StaticPrefixes());
  RouteSet served = EngineRoutes();
  ASSERT_FALSE(served.empty());
  RouteSet undocumented, unserved;
  for (const auto& r : served) {
    if (!documented.count(r)) undocumented.insert(r);
  }
  for (const auto& r : documented) {
    if (!served.count(r)) unserved.insert(r);
  }
  EXPECT_TRUE(undocumented.empty()) << "served but not documented:" << Describe(undocumented);
  EXPECT_TRUE(unserved.empty()) << "documented but not served:" << Describe(unserved);
}

// Each documented path below a static prefix (a listing, a file) answers every
// method the static route serves, and no other.
TEST(OpenApiDocument, EveryStaticPathHasTheStaticMethods) {
  Json doc = LoadDocument();
  std::map<std::string, std::set<std::string>> methods;  // prefix -> methods served
  for (const auto& r : routers::InitRouter().Routes()) {
    if (r.is_static) methods[r.path].insert(r.method);
  }
  ASSERT_FALSE(methods.empty());
  for (const auto& [prefix, served] : methods) {
    int paths = 0;
    for (const auto& [path, item] : doc.at("paths").items()) {
      if (path.rfind(prefix + "/", 0) != 0) continue;
      ++paths;
      std::set<std::string> documented;
      for (const auto& [method, op] : item.items()) {
        if (IsOperation(method) && method != "options") documented.insert(Upper(method));
      }
      EXPECT_EQ(documented, served) << path;
    }
    EXPECT_GT(paths, 0) << prefix;
  }
}

TEST(OpenApiDocument, EveryPathDocumentsThePreflightAnswer) {
  Json doc = LoadDocument();
  for (const auto& [path, item] : doc.at("paths").items()) {
    EXPECT_TRUE(item.contains("options")) << path;
  }
}

// Each operation carries one example for its body and one for its answer, so
// the curl guide and client developers have something to copy.
TEST(OpenApiDocument, EveryApiOperationHasExamples) {
  Json doc = LoadDocument();
  for (const auto& [path, item] : doc.at("paths").items()) {
    for (const auto& [method, op] : item.items()) {
      if (!IsOperation(method) || method == "options" || path.rfind("/api/", 0) != 0) continue;
      if (op.contains("requestBody")) {
        EXPECT_TRUE(op["requestBody"]["content"]["application/json"].contains("examples")) << method << " " << path;
      }
      const Json& ok = op.at("responses").at("200");
      ASSERT_TRUE(ok.contains("content")) << method << " " << path;
      for (const auto& [type, media] : ok["content"].items()) {
        // A file answer (the workbook itself) has no envelope to show.
        if (media.contains("schema") && media["schema"].value("format", "") == "binary") continue;
        Json value = media.at("examples").at("example").at("value");
        // A body labelled with another media type shows its JSON as text.
        if (value.is_string()) value = Json::parse(value.get<std::string>());
        // Envelope keys in the order the service writes them.
        std::vector<std::string> keys;
        for (const auto& [k, v] : value.items()) keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"code", "data", "msg"})) << method << " " << path;
      }
    }
  }
}

TEST(OpenApiDocument, EveryReferenceResolves) {
  Json doc = LoadDocument();
  std::set<std::string> refs;
  CollectRefs(doc, &refs);
  ASSERT_FALSE(refs.empty());
  for (const std::string& ref : refs) {
    ASSERT_EQ(ref.rfind("#/", 0), 0u) << ref;
    EXPECT_TRUE(doc.contains(Json::json_pointer(ref.substr(1)))) << ref;
  }
}

}  // namespace
