/*
 * Checks how values become the JSON and YAML text that commands print, and how such text is read
 * back. The JSON layout tests compare whole texts, which fixes key order, indent and escaping to
 * the byte. The YAML tests also send values through writer and parser together, since a text must
 * not come back as another type. Where a command's context prints the value, the captured output
 * shows the line breaks added after the text. The depth test covers the limit that the JSON parser
 * puts on nested input.
 */
#include <gtest/gtest.h>

#include <limits>

#include "command_io.h"
#include "support/json.h"
#include "support/yaml_io.h"
#include "test_support.h"

using vorlix::support::Json;
using vorlix::support::parse_yaml;
using vorlix::support::to_json_text;
using vorlix::support::to_yaml_text;

TEST(JsonLayout, IndentOrderAndEmptyContainers) {
  Json m = Json::object();
  // The keys go in as b, a, c and must come out that way, so an object that sorts its keys would
  // fail here.
  m["b"] = 1;
  m["a"] = Json::array();
  m["c"] = {{"x", Json::object()}, {"y", Json::array({1, "two"})}};
  EXPECT_EQ(to_json_text(m),
            "{\n"
            "  \"b\": 1,\n"
            "  \"a\": [],\n"
            "  \"c\": {\n"
            "    \"x\": {},\n"
            "    \"y\": [\n"
            "      1,\n"
            "      \"two\"\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(to_json_text(Json::array()), "[]");
}

TEST(JsonLayout, OutputIsPureAscii) {
  // The literal is split because a hex escape takes in every hex digit that follows, and `b` is
  // one.
  EXPECT_EQ(to_json_text(Json("a\xE2\x80\x94"
                              "b")),
            "\"a\\u2014b\"");                                               // em dash
  EXPECT_EQ(to_json_text(Json("\xF0\x9F\x98\x80")), "\"\\ud83d\\ude00\"");  // surrogate pair
  EXPECT_EQ(to_json_text(Json("q\"\\\n\t\x01")), "\"q\\\"\\\\\\n\\t\\u0001\"");
  EXPECT_EQ(to_json_text(Json("bad\xFF")), "\"bad\\ufffd\"");  // never throws on bad UTF-8
  // Keys are escaped by the same rule as values.
  Json keyed = {{"n\xC3\xA9", 1}};
  EXPECT_EQ(to_json_text(keyed), "{\n  \"n\\u00e9\": 1\n}");
}

TEST(JsonLayout, NumbersAsTheProgramHoldsThem) {
  Json m = Json::object();
  m["int"] = 42;
  m["neg"] = -7;
  m["one"] = 1.0;
  m["frac"] = 0.1;
  m["big"] = 1e16;
  // JSON has no number for NaN, so it is written as the string "NaN". A whole double such as 1.0
  // keeps its fraction, which sets it apart from the integer 42.
  m["nan"] = std::numeric_limits<double>::quiet_NaN();
  m["t"] = true;
  m["n"] = nullptr;
  EXPECT_EQ(to_json_text(m),
            "{\n  \"int\": 42,\n  \"neg\": -7,\n  \"one\": 1.0,\n  \"frac\": 0.1,\n  \"big\": 1e+16,\n"
            "  \"nan\": \"NaN\",\n  \"t\": true,\n  \"n\": null\n}");
}

TEST(JsonValues, EmptinessFollowsTruthiness) {
  for (const Json& v : {Json(), Json(false), Json(0), Json(0.0), Json(""), Json::array(), Json::object()})
    EXPECT_TRUE(vorlix::support::is_empty_value(v)) << v.dump();
  // Only the outermost value decides: a single space, an array holding 0 and an object whose one
  // member is null all count as filled.
  for (const Json& v : {Json(true), Json(1), Json(" "), Json::array({0}), Json{{"a", nullptr}}})
    EXPECT_FALSE(vorlix::support::is_empty_value(v)) << v.dump();
}

TEST(JsonLayout, PrintJsonEndsWithOneLineBreak) {
  const vorlix::testing::CommandIo io;
  io.ctx().print_json(Json::array());
  Json two = {{"a", 1}, {"b", "x"}};
  io.ctx().print_json(two);
  EXPECT_EQ(io.out(), "[]\n{\n  \"a\": 1,\n  \"b\": \"x\"\n}\n");
}

TEST(Yaml, BlockStyleInInsertionOrderEndingWithAnEmptyLine) {
  Json m = Json::object();
  m["b"] = "x";
  m["a"] = Json::array({Json{{"id", "p1"}, {"count", 2}}, "plain"});
  m["empty"] = Json::array();
  m["nested"] = {{"k", nullptr}};
  EXPECT_EQ(to_yaml_text(m),
            "b: x\n"
            "a:\n"
            "- id: p1\n"
            "  count: 2\n"
            "- plain\n"
            "empty: []\n"
            "nested:\n"
            "  k: null\n");
  const vorlix::testing::CommandIo io;
  io.ctx().print_yaml(m);
  // print_yaml() adds one line break to text that already ends with one, which gives the empty
  // line at the end.
  EXPECT_EQ(io.out(), to_yaml_text(m) + "\n");
}

TEST(Yaml, TextThatLooksLikeAnotherTypeIsQuotedAndReadsBack) {
  const char* texts[] = {"8000", "1.5", "1e5", "true", "no", "null", "~", "", "2026-12-15T10:00:00+00:00", "0x1F",
                         "- item", "a: b", "#c", " pad", "multi\nline", "y", "It's", "plain words", "caf\xC3\xA9",
                         "tab\there", "1:20", "1_000", "0o17", "-.5", "2026-12-15", ".inf", "1.2.3",
                         // Integers beyond 64 bits are still numbers to other readers.
                         "12345678901234567890", "0x10000000000000000", "-99999999999999999999",
                         // Not in YAML's printable set: raw, they make readers refuse the document.
                         ("a\xEF\xBF\xBE"
                          "b"),
                         "\xEF\xBF\xBF"};
  // Each text is written and parsed again, and must return as a string with the same bytes. Left
  // unquoted, `no` would come back as false and `8000` as a number.
  for (const char* t : texts) {
    Json m = {{"v", t}};
    const std::string text = to_yaml_text(m);
    const Json back = parse_yaml(text);
    // An ASSERT, because get<std::string>() below would throw on a value of another type.
    ASSERT_TRUE(back["v"].is_string()) << text;
    EXPECT_EQ(back["v"].get<std::string>(), t) << text;
  }
  EXPECT_EQ(to_yaml_text(Json{{"v", "plain words"}}), "v: plain words\n");
  EXPECT_EQ(to_yaml_text(Json{{"v", "8000"}}), "v: \"8000\"\n");
  // Text that only looks a little like a number stays plain.
  EXPECT_EQ(to_yaml_text(Json{{"v", "6a423f90-7034-4277-8cc3-c99fa407fb80"}}),
            "v: 6a423f90-7034-4277-8cc3-c99fa407fb80\n");
  EXPECT_EQ(to_yaml_text(Json{{"v", "v1.2.3"}}), "v: v1.2.3\n");
}

TEST(Yaml, PlainScalarsResolveToTheirTypes) {
  // Quotes decide between text and type: '42' and "true" stay strings, while the bare `yes` is
  // true. A key with nothing after its colon is null, like `~`.
  const Json doc = parse_yaml(
      "i: 42\nf: 1.5\nb: true\nyes_word: yes\nn: ~\ne:\ns: hello\nq: '42'\ndq: \"true\"\nlist: [1, a]\n"
      "map: {k: v}\n");
  EXPECT_TRUE(doc["i"].is_number_integer());
  EXPECT_EQ(doc["i"], 42);
  EXPECT_EQ(doc["f"], 1.5);
  EXPECT_EQ(doc["b"], true);
  EXPECT_EQ(doc["yes_word"], true);
  EXPECT_TRUE(doc["n"].is_null());
  EXPECT_TRUE(doc["e"].is_null());
  EXPECT_EQ(doc["s"], "hello");
  EXPECT_EQ(doc["q"], "42");
  EXPECT_EQ(doc["dq"], "true");
  EXPECT_EQ(doc["list"], Json::array({1, "a"}));
  EXPECT_EQ(doc["map"]["k"], "v");
  // A document without content gives null and is not an error.
  EXPECT_TRUE(parse_yaml("# only a comment\n").is_null());
  EXPECT_TRUE(parse_yaml("").is_null());
  EXPECT_THROW(parse_yaml("a: [unclosed\n"), vorlix::support::YamlError);
  // A tag that names a foreign type is refused as an error instead of being dropped with its value
  // kept.
  EXPECT_THROW(parse_yaml("a: !!python/object:os.system x\n"), vorlix::support::YamlError);
}

TEST(Yaml, SixtyFourBitIntegersReadAsNumbersAtBothEnds) {
  // The first two are -2^63 and 2^64 - 1, the ends of the signed and unsigned 64-bit ranges. The
  // third is one higher, fits neither and is kept as text, so no digit is lost to a double.
  const Json doc = parse_yaml("min: -9223372036854775808\nmax: 18446744073709551615\nbig: 18446744073709551616\n");
  EXPECT_EQ(doc["min"], std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(doc["max"], std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(doc["big"].is_string());
  EXPECT_EQ(parse_yaml(to_yaml_text(doc)), doc);
}

TEST(JsonDepth, NestingBeyondTheLimitIsRefusedBeforeAnythingIsBuilt) {
  using vorlix::support::MAX_JSON_DEPTH;
  using vorlix::support::parse_json;
  // Builds `depth` arrays inside one another: a depth of 2 gives `[[]]`.
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_NO_THROW(parse_json(nested(MAX_JSON_DEPTH)));
  EXPECT_THROW(parse_json(nested(MAX_JSON_DEPTH + 1)), vorlix::support::JsonTooDeep);
  // Sixty thousand levels in 120 KB: refused at once, never copied or printed recursively.
  EXPECT_THROW(parse_json(nested(60000)), vorlix::support::JsonTooDeep);
  // The object is a level of its own, so arrays that would just pass alone are one level too deep
  // inside it.
  EXPECT_THROW(parse_json("{\"a\": " + nested(MAX_JSON_DEPTH) + "}"), vorlix::support::JsonTooDeep);
  // Brackets inside strings are text, escaped quotes included.
  const std::string in_text = "[\"" + std::string(1000, '[') + "\\\"\"]";
  // The escaped quote must not end the string early, or the depth count would go wrong from there
  // on. The parsed text is the thousand brackets followed by one quote.
  EXPECT_EQ(parse_json(in_text)[0].get<std::string>(), std::string(1000, '[') + "\"");
}
