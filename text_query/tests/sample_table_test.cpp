// Runs the sample table in samples.tsv: each text's tree (or its rejection) and, where the
// table gives them, the SQL written over two columns and its bound values.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "text_query/condition.h"
#include "text_query/parser.h"
#include "tree_text.h"

namespace text_query {
namespace {

// One row of the table. line is its number in the file, for failure traces. sql stays unset when
// the row has no third field, which differs from an empty one, and binds are filled only when sql
// is set.
struct Sample {
  int line = 0;
  std::string input;
  std::string tree;  // "REJECT" for a text that must not parse
  std::optional<std::string> sql;
  std::vector<std::string> binds;
};

// The ranges choose one to four bytes; the first carries the length marker and each later one six
// bits. U+00E9 is below 0x800 and becomes 0xC3 0xA9. Surrogates are encoded like other values.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// \t \n \r \\ \u{hex} \xhh; any other backslash is kept.
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // '\0' stands for the end of the field, so a trailing backslash is kept as it is.
    const char e = i + 1 < field.size() ? field[i + 1] : '\0';
    if (c != '\\' || e == '\0') {
      out += c;
    } else if (e == 't' || e == 'n' || e == 'r' || e == '\\') {
      out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : '\\';
      ++i;
    } else if (e == 'u' && i + 2 < field.size() && field[i + 2] == '{') {
      const std::size_t close = field.find('}', i + 3);
      append_utf8(out, static_cast<char32_t>(std::stoul(field.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close;
    } else if (e == 'x' && i + 3 < field.size()) {
      // Adds one raw byte rather than an encoded character, so a row can hold text that is not
      // valid UTF-8.
      out += static_cast<char>(std::stoul(field.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += c;
    }
  }
  return out;
}

// Empty fields are kept: "a\t" gives "a" and "", and a line without tabs gives one field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // On the last field tab is npos, and substr cuts the oversized length down to the rest of the
    // line.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::vector<Sample> load_samples() {
  std::ifstream file(TEXT_QUERY_SAMPLES);
  std::vector<Sample> samples;
  std::string line;
  // The count is raised in the loop header, so skipped blank and "#" lines are counted too and
  // traces match the file.
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string> fields = split_tabs(line);
    // at() throws for a row without a tree field.
    Sample sample{number, unescape(fields.at(0)), unescape(fields.at(1)), std::nullopt, {}};
    if (fields.size() > 2) {
      // Unlike the other fields, the SQL is taken without unescaping.
      sample.sql = fields[2];
      for (std::size_t i = 3; i < fields.size(); ++i) sample.binds.push_back(unescape(fields[i]));
    }
    samples.push_back(std::move(sample));
  }
  return samples;
}

// Loaded on first use and then shared by both tests.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> loaded = load_samples();
  return loaded;
}

TEST(TextQuerySamples, EachTextGivesItsTreeOrIsRejected) {
  // A file that cannot be opened yields no lines, and the loop below would then pass without
  // checking anything.
  ASSERT_GT(samples().size(), 50u) << "could not read " << TEXT_QUERY_SAMPLES;
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(::testing::Message() << "samples.tsv line " << sample.line);
    const auto parsed = parse_query(sample.input);
    if (sample.tree == "REJECT") {
      // The message is built only when the check fails, which is just when there is a tree to
      // print.
      EXPECT_FALSE(parsed.has_value()) << "parsed as " << tests::tree_text(*parsed);
    } else {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
      EXPECT_EQ(tests::tree_text(*parsed), sample.tree);
    }
  }
}

TEST(TextQuerySamples, AcceptedTextsWriteTheirSqlAndBindEveryValue) {
  constexpr std::string_view columns[] = {"X", "Y"};
  int checked = 0;
  for (const Sample& sample : samples()) {
    if (!sample.sql) continue;
    SCOPED_TRACE(::testing::Message() << "samples.tsv line " << sample.line);
    const auto parsed = parse_query(sample.input);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    SqlBuffer sql;
    push_query_condition(*parsed, sql, columns);
    EXPECT_EQ(sql.sql(), *sample.sql);
    EXPECT_EQ(sql.binds(), sample.binds);
    ++checked;
  }
  // Rows without SQL are skipped, so this makes sure some were compared.
  EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace text_query
