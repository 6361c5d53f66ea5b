#pragma once

#include <expat.h>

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

// The value of attribute `name` in the tag text `tag`; "" when absent.
inline std::string TagAttribute(const std::string& tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return tag.substr(from, tag.find('"', from) - from);
}

// The text between <t> (or <t xml:space="preserve">) and </t> in `xml`,
// entities left as written; false when there is no such element.
inline bool TextElement(const std::string& xml, std::string* out) {
  size_t pos = 0;
  while ((pos = xml.find("<t", pos)) != std::string::npos) {
    if (xml.compare(pos, 3, "<t>") == 0 || xml.compare(pos, 3, "<t ") == 0) break;
    ++pos;
  }
  if (pos == std::string::npos) return false;
  const size_t open_end = xml.find('>', pos);
  const size_t close = xml.find("</t>", open_end);
  if (open_end == std::string::npos || close == std::string::npos) return false;
  *out = xml.substr(open_end + 1, close - open_end - 1);
  return true;
}

// The text of every cell of the first sheet by reference ("A1" -> "序号"),
// shared and inline strings resolved; cells that are not text cells read as
// "<not text>", cells with nothing in them are left out.
inline std::map<std::string, std::string> SheetCells(const std::string& archive) {
  const auto shared = SharedStrings(UnzipPart(archive, "xl/sharedStrings.xml"));
  const std::string sheet = UnzipPart(archive, "xl/worksheets/sheet1.xml");
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while ((pos = sheet.find("<c ", pos)) != std::string::npos) {
    const size_t open_end = sheet.find('>', pos);
    if (open_end == std::string::npos) break;
    const std::string tag = sheet.substr(pos, open_end - pos);
    const std::string ref = TagAttribute(tag, "r");
    const std::string type = TagAttribute(tag, "t");
    pos = open_end + 1;
    if (sheet[open_end - 1] == '/') continue;  // a cell with nothing in it
    const size_t close = sheet.find("</c>", pos);
    if (close == std::string::npos) break;
    const std::string inner = sheet.substr(pos, close - pos);
    pos = close + 4;
    std::string text = "<not text>";
    static const std::regex index(R"re(<v>([0-9]+)</v>)re");
    std::smatch m;
    if (type == "s" && std::regex_match(inner, m, index)) {
      const size_t i = std::stoul(m[1].str());
      if (i < shared.size()) text = shared[i];
    } else if (type == "inlineStr" && inner.rfind("<is>", 0) == 0) {
      std::string t;
      if (TextElement(inner, &t)) text = t;
    }
    out[ref] = text;
  }
  return out;
}

// A cell text as a spreadsheet program shows it: each _xHHHH_ escape stands
// for the character HHHH (so _x005F_ for "_").
inline std::string UnescapeCellText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "_x") == 0 && i + 7 <= text.size() && text[i + 6] == '_' &&
        text.find_first_not_of("0123456789abcdefABCDEF", i + 2) == i + 6) {
      const unsigned v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
      if (v < 0x80) {
        out += static_cast<char>(v);
      } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
      }
      i += 6;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The inline-string cells of the first sheet read by an XML parser ("A1" ->
// text, entities resolved, escapes decoded); false with `error` set when the
// sheet is not well-formed XML.
inline bool ParsedSheetCells(const std::string& archive, std::map<std::string, std::string>* cells,
                             std::string* error) {
  struct State {
    std::map<std::string, std::string>* cells;
    std::string ref, text;
    bool in_text = false;
  } state{cells, {}, {}, false};
  cells->clear();
  const std::string sheet = UnzipPart(archive, "xl/worksheets/sheet1.xml");
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attrs) {
        auto* st = static_cast<State*>(data);
        const std::string tag = name;
        if (tag == "c") {
          st->ref.clear();
          st->text.clear();
          for (int i = 0; attrs[i] != nullptr; i += 2)
            if (std::string(attrs[i]) == "r") st->ref = attrs[i + 1];
        }
        if (tag == "t") st->in_text = true;
      },
      [](void* data, const XML_Char* name) {
        auto* st = static_cast<State*>(data);
        const std::string tag = name;
        if (tag == "t") st->in_text = false;
        if (tag == "c") (*st->cells)[st->ref] = UnescapeCellText(st->text);
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int len) {
    auto* st = static_cast<State*>(data);
    if (st->in_text) st->text.append(chars, static_cast<size_t>(len));
  });
  const bool ok = !sheet.empty() && XML_Parse(parser, sheet.data(), static_cast<int>(sheet.size()), 1) == XML_STATUS_OK;
  if (!ok) {
    *error = sheet.empty() ? "no sheet" : std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                                              std::to_string(XML_GetCurrentLineNumber(parser));
  }
  XML_ParserFree(parser);
  return ok;
}

}  // namespace quellin_test
