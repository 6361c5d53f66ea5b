/*
 * Decodes small JSON texts into a Rec through one shared field table and checks the resulting
 * members or the exact error message. Fields() builds that table once, and the Decoded overloads
 * run it and turn the Status into a string that is empty on success. The cases cover key matching,
 * type errors, syntax errors with byte offsets, text after the first value, nesting depth and
 * whether a text refers to the input or owns its bytes. Tests use new Rec objects, because keys
 * that are absent or null leave the old member values in place.
 */
#include "tavlib/common/utils/json_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlib::common::utils {
namespace {

struct Item {
  std::string Name;
};

struct Rec {
  std::string Name;
  std::string name;  // a second field that differs only in case
  int32_t Count = 0;
  bool Flag = false;
  double Size = 0;
  JsonText Blob;
  std::vector<std::string> Tags;
  Item One;
  std::vector<Item> Items;
};

// The item table must be built before the Rec table, which uses it for both "one" and "items".
// Both are static, so the lambda can name item without capturing it, and the tables stay valid for
// later calls.
const JsonFields<Rec>& Fields() {
  static const JsonFields<Item> item = [] {
    JsonFields<Item> f("Item");
    f.Text("name", &Item::Name);
    return f;
  }();
  static const JsonFields<Rec> fields = [] {
    JsonFields<Rec> f("Rec");
    // "opaque" is bound to no member: its value must be an object, but nothing of it is stored.
    f.Text("Name", &Rec::Name)
        .Text("name", &Rec::name)
        .Int32("count", &Rec::Count)
        .Bool("flag", &Rec::Flag)
        .Float64("size", &Rec::Size)
        .TextRef("blob", &Rec::Blob)
        .TextList("tags", &Rec::Tags)
        .Object("one", &Rec::One, item)
        .Array("items", &Rec::Items, item)
        .AnyObject("opaque");
    return f;
  }();
  return fields;
}

// A view field of `out` refers to `text`, which must outlive the checks on it:
// a string the caller keeps, or a literal.
std::string Decoded(const std::string& text, Rec* out) {
  Status s = Fields().Decode(text, out);
  return s.ok() ? "" : s.message();
}
// Without this overload a literal would become a temporary std::string that ends with the calling
// statement, while a view in the record is still checked in later statements.
std::string Decoded(const char* literal, Rec* out) {
  Status s = Fields().Decode(literal, out);
  return s.ok() ? "" : s.message();
}

TEST(JsonDecode, KeysMatchExactlyFirstThenWithoutCaseAndTheLastOneWins) {
  struct Case {
    const char* text;
    const char* Name;
    const char* name;
    int32_t count;
  } cases[] = {
      {R"({"Name":"A","name":"b"})", "A", "b", 0},
      {R"({"NAME":"A"})", "A", "", 0},  // no exact match: the first field that folds equal
      {R"({"COUNT":3,"count":4})", "", "", 4},
      {R"({"count":4,"Count":3})", "", "", 3},
      {R"({"count":1,"COUNT":5,"count":2})", "", "", 2},
      {R"({"\u0063ount":7})", "", "", 7},  // keys are compared unescaped
      {R"({"count":null,"Name":null})", "keep", "", 9},
      {"null", "keep", "", 9},
  };
  for (const auto& c : cases) {
    Rec r;
    // An expected Name of "keep" marks the null cases: both members are set beforehand, and null,
    // for a field or for the whole text, must leave them unchanged.
    if (std::string(c.Name) == "keep") r.Name = "keep", r.Count = 9;
    EXPECT_EQ(Decoded(c.text, &r), "") << c.text;
    EXPECT_EQ(r.Name, c.Name) << c.text;
    EXPECT_EQ(r.name, c.name) << c.text;
    EXPECT_EQ(r.Count, c.count) << c.text;
  }
}

TEST(JsonDecode, EveryFieldKindTakesItsValue) {
  Rec r;
  // Besides one value per field kind, this holds an inner key that matches only without case,
  // unknown keys inside and outside a nested object, and the lowest int32 value.
  ASSERT_EQ(Decoded(R"({"count":-2147483648,"flag":true,"size":1.5e2,"blob":"QUJD","tags":["a","b"],
                        "one":{"NAME":"o","x":[{}]},"items":[{"name":"i1"},null,{"name":"i3"}],
                        "opaque":{"deep":[1,{"k":null}]},"unknown":[true,false,null,-0.5e-3,"\n"]})",
                    &r),
            "");
  EXPECT_EQ(r.Count, -2147483648);
  EXPECT_TRUE(r.Flag);
  EXPECT_DOUBLE_EQ(r.Size, 150);
  EXPECT_EQ(r.Blob, "QUJD");
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.One.Name, "o");
  ASSERT_EQ(r.Items.size(), 3u);
  EXPECT_EQ(r.Items[0].Name, "i1");
  // The null element still takes its place in the array as a default Item, so "i3" stays at index
  // 2.
  EXPECT_EQ(r.Items[1].Name, "");
  EXPECT_EQ(r.Items[2].Name, "i3");
}

TEST(JsonDecode, WrongTypesFailWithTheFieldAndTheRestIsStillDecoded) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"Name":5})", "json: cannot unmarshal number into Go struct field Rec.Name of type string"},
      {R"({"count":"1"})", "json: cannot unmarshal string into Go struct field Rec.count of type int32"},
      {R"({"count":1.5})", "json: cannot unmarshal number 1.5 into Go struct field Rec.count of type int32"},
      {R"({"count":1e3})", "json: cannot unmarshal number 1e3 into Go struct field Rec.count of type int32"},
      {R"({"count":2147483648})",
       "json: cannot unmarshal number 2147483648 into Go struct field Rec.count of type int32"},
      {R"({"count":-99999999999999999999})",
       "json: cannot unmarshal number -99999999999999999999 into Go struct field Rec.count of type int32"},
      {R"({"flag":1})", "json: cannot unmarshal number into Go struct field Rec.flag of type bool"},
      {R"({"size":1e999})", "json: cannot unmarshal number 1e999 into Go struct field Rec.size of type float64"},
      {R"({"one":[]})", "json: cannot unmarshal array into Go struct field Rec.one of type struct"},
      {R"({"opaque":"x"})", "json: cannot unmarshal string into Go struct field Rec.opaque of type struct"},
      {R"({"items":{}})", "json: cannot unmarshal object into Go struct field Rec.items of type slice"},
      {R"({"items":[1]})", "json: cannot unmarshal number into Go value of type Item"},
      {R"({"tags":["a",2]})", "json: cannot unmarshal number into Go value of type string"},
      {R"({"one":{"name":true}})", "json: cannot unmarshal bool into Go struct field Item.name of type string"},
      {"[1]", "json: cannot unmarshal array into Go value of type Rec"},
      {R"("x")", "json: cannot unmarshal string into Go value of type Rec"},
      {"7", "json: cannot unmarshal number into Go value of type Rec"},
      {"false", "json: cannot unmarshal bool into Go value of type Rec"},
  };
  for (const auto& c : cases) {
    Rec r;
    // A number's own text appears in the message only when a numeric field cannot hold it, as with
    // 1.5 for count; a number given to a string or bool field is just "number". Errors inside an
    // array name the element type instead of the field, and errors inside "one" name Item, not
    // Rec.
    EXPECT_EQ(Decoded(c.text, &r), c.message) << c.text;
  }
  Rec r;
  // Both Name and count have the wrong type, and the message is that of the first. Decoding goes
  // on, so the later "name" is still stored.
  EXPECT_EQ(Decoded(R"({"Name":1,"count":"x","name":"later","tags":["a",1]})", &r),
            "json: cannot unmarshal number into Go struct field Rec.Name of type string");
  EXPECT_EQ(r.name, "later");
  // The valid "a" is not kept either: one bad element leaves the whole list unset.
  EXPECT_TRUE(r.Tags.empty());
}

TEST(JsonDecode, MalformedTextFailsWhereverItIsInTheFirstValue) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "EOF"},
      {" \r\n\t", "EOF"},
      {"\xEF\xBB\xBF{}", "invalid character 'ï' looking for beginning of value"},
      {R"({"count":)", "unexpected end of JSON input"},
      {R"({"Name":"abc)", "unexpected end of JSON input"},
      {R"({"count":1 "Name":"x"})", "invalid character '\"' at byte offset 11"},
      {R"({"count":1,})", "invalid character '}' at byte offset 11"},
      {R"({"x":[1,,2]})", "invalid character ',' at byte offset 8"},
      {R"({"x":tru,"count":1})", "invalid character 't' at byte offset 5"},
      {R"({"x":01})", "invalid character '0' at byte offset 5"},
      {R"({"x":-})", "invalid character '-' at byte offset 5"},
      {R"({"x":"\q"})", "invalid character 'q' in string escape at byte offset 7"},
      {R"({"x":"ab\u12G4"})", "invalid character 'G' in string escape at byte offset 12"},
      {R"({"x":"\u00"})", "invalid character '\"' in string escape at byte offset 10"},
      {R"({"x":"\ud800"})", "invalid character '\\' in string escape at byte offset 6"},
      {R"({"x":"\n\ud83d\u0041"})", "invalid character '\\' in string escape at byte offset 8"},
      {R"({"x":"\ud83d\ude00\udc00"})", "invalid character '\\' in string escape at byte offset 18"},
      {R"("\x")", "invalid character 'x' in string escape at byte offset 2"},
      {R"({"count":1,"N\ame":"x"})", "invalid character 'a' in string escape at byte offset 14"},
      {R"({"x":{"\ud800":1}})", "invalid character '\\' in string escape at byte offset 7"},
      {"{\"x\":\"a\x01\"}", "invalid character '\\x01' in string literal at byte offset 7"},
      {"{\"Name\":\"D:\\\\\xD5\xD5\xC6\xAC\"}", "not UTF-8: invalid byte 0xD5 at byte offset 13"},
      {"{\"x\":\"\xC0\xAF\"}", "not UTF-8: invalid byte 0xC0 at byte offset 6"},
      {"{\"x\":\"\xED\xA0\x80\"}", "not UTF-8: invalid byte 0xED at byte offset 6"},
      {"nul", "invalid character 'n' at byte offset 0"},
      {"{1:2}", "invalid character '1' at byte offset 1"},
  };
  // Offsets count bytes from 0. In {"count":1 "Name":"x"} the digit is at 9 and the space at 10,
  // so the quote is reported at 11. A bad literal or number is reported at its first byte, a bad
  // escape letter or hex digit at that character, and an unpaired surrogate at its backslash. Most
  // faults sit under the unknown key "x", which shows that skipped values are checked too.
  for (const auto& c : cases) {
    Rec r;
    EXPECT_EQ(Decoded(c.text, &r), c.message) << c.text;
  }
}

TEST(JsonDecode, OnlyTheFirstValueIsRead) {
  for (const std::string tail : {" {\"count\":9}", "\n// comment", " \"unclosed", " \xD5\xD5 not UTF-8",
                                 "}]", " \x01"}) {
    Rec r;
    // The joined text is a temporary that ends with this statement, so only members that own their
    // value are checked afterwards. The brace and the escaped quote inside Name must not be taken
    // for the end of the object or string.
    EXPECT_EQ(Decoded("{\"count\":3,\"Name\":\"a}\\\"\"}" + tail, &r), "") << tail;
    EXPECT_EQ(r.Count, 3) << tail;
    EXPECT_EQ(r.Name, "a}\"") << tail;
  }
}

TEST(JsonDecode, NestingIsBounded) {
  // The outer object is the first level and the arrays add depth - 1 more: nested(3) gives
  // {"x":[[]],"count":1}. The count after the arrays shows that decoding went on past them.
  auto nested = [](int depth) {
    return "{\"x\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + ",\"count\":1}";
  };
  Rec ok;
  EXPECT_EQ(Decoded(nested(kMaxJsonDepth), &ok), "");
  EXPECT_EQ(ok.Count, 1);
  Rec deep;
  // The text before the first bracket takes 5 bytes, so the brackets start at offset 5. With one
  // level too many there are kMaxJsonDepth of them, and the last, at 5 + kMaxJsonDepth - 1, is the
  // one refused.
  EXPECT_EQ(Decoded(nested(kMaxJsonDepth + 1), &deep),
            "exceeded max depth of " + std::to_string(kMaxJsonDepth) + " at byte offset " +
                std::to_string(5 + kMaxJsonDepth - 1));
  Rec very_deep;  // far past the bound, nothing is walked recursively
  EXPECT_NE(Decoded(nested(200000), &very_deep), "");
}

TEST(JsonDecode, TextWithoutEscapesRefersToTheInputItself) {
  // One string with spare capacity (read in place) and one without (read from
  // a padded copy): either way the view must point into the caller's text.
  std::string roomy = R"({"blob":"QUJD","items":[]})";
  // reserve may move the characters, so it has to come before the decoding that takes a view of
  // them.
  roomy.reserve(roomy.size() + 256);
  std::string tight = R"({"blob":"QUJD"})";
  tight.shrink_to_fit();
  for (const std::string* text : {&roomy, &tight}) {
    Rec r;
    ASSERT_EQ(Decoded(*text, &r), "");
    const char* p = r.Blob.view().data();
    EXPECT_TRUE(p >= text->data() && p < text->data() + text->size()) << *text;
    EXPECT_EQ(r.Blob, "QUJD");
  }
  Rec escaped;
  ASSERT_EQ(Decoded(R"({"blob":"a\/b\u00e9"})", &escaped), "");
  EXPECT_EQ(escaped.Blob, "a/b\xC3\xA9");
  Rec later = escaped;  // an owned text stays right when its record is copied
  EXPECT_EQ(later.Blob, "a/b\xC3\xA9");
}

TEST(JsonDecode, ManyUnknownKeysAreSkipped) {
  std::string text = "{";
  for (int i = 0; i < 100000; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The only known key comes last, so it is reached only after 100,000 others were passed over.
  text += "\"count\":5}";
  Rec r;
  EXPECT_EQ(Decoded(text, &r), "");
  EXPECT_EQ(r.Count, 5);
}

}  // namespace
}  // namespace tavlib::common::utils
