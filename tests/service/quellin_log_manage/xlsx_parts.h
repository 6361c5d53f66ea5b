#pragma once

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace quellin_test {

// One member of a ZIP archive as text, read with the unzip tool; "" when missing.
inline std::string UnzipPart(const std::string& archive, const std::string& member) {
  const std::string cmd = "unzip -p '" + archive + "' '" + member + "' 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Rebuilds file bytes from an array of decimal byte strings; false when an
// element is not such a string.
inline bool BytesFromStrings(const nlohmann::ordered_json& array, std::string* out) {
  if (!array.is_array()) return false;
  out->clear();
  for (const auto& e : array) {
    if (!e.is_string()) return false;
    const std::string s = e.get<std::string>();
    if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    const int v = std::stoi(s);
    if (v > 255) return false;
    out->push_back(static_cast<char>(v));
  }
  return true;
}

// Every <t> text of the shared strings part, in order.
inline std::vector<std::string> SharedStrings(const std::string& xml) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = xml.find("<t", pos)) != std::string::npos) {
    const size_t open_end = xml.find('>', pos);
    if (xml.compare(pos, 3, "<t>") != 0 && xml.compare(pos, 3, "<t ") != 0) {
      pos = open_end;
      continue;
    }
    const size_t close = xml.find("</t>", open_end);
    out.push_back(xml.substr(open_end + 1, close - open_end - 1));
    pos = close;
  }
  return out;
}

// The text of every cell of the first sheet by reference ("A1" -> "序号"),
// shared strings resolved; cells that are not text cells read as "<not text>".
inline std::map<std::string, std::string> SheetCells(const std::string& archive) {
  const auto shared = SharedStrings(UnzipPart(archive, "xl/sharedStrings.xml"));
  const std::string sheet = UnzipPart(archive, "xl/worksheets/sheet1.xml");
  std::map<std::string, std::string> out;
  static const std::regex cell(R"re(<c r="([A-Z]+[0-9]+)"([^>]*)>(?:<v>([0-9]+)</v>)?</c>)re");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const bool text = m[2].str().find("t=\"s\"") != std::string::npos && m[3].matched;
    const size_t index = text ? std::stoul(m[3].str()) : shared.size();
    out[m[1].str()] = index < shared.size() ? shared[index] : "<not text>";
  }
  return out;
}

}  // namespace quellin_test
