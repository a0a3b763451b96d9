/*
 * Checks how a preference gets its defaults, its stored texts and its JSON form. The default
 * language depends on the process environment, so those cases set the locale variables through a
 * scoped guard that must exist before the defaults are computed and that puts the old values back
 * afterwards. The guard changes state shared by the whole process, so nothing may read the
 * environment on another thread meanwhile. The JSON reader is reached through the command argument
 * reader, which is why its errors carry the argument and command names.
 */
#include "model/preference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "model/command_args.h"

namespace {

using namespace model::preference;

// Sets the locale variables for the scope and restores them afterwards.
class LocaleEnv {
 public:
  // A null argument removes the variable, while "" sets it to an empty value; the cases below rely
  // on that difference.
  LocaleEnv(const char* language, const char* lc_all, const char* lc_messages, const char* lang) {
    set("LANGUAGE", language);
    set("LC_ALL", lc_all);
    set("LC_MESSAGES", lc_messages);
    set("LANG", lang);
  }
  // Goes through the saved values in the order they were stored. That is right only while each
  // name is set once: with a repeated name, the last write would put back the test's own value.
  ~LocaleEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // The old value is copied before setenv runs, because the pointer from getenv may stop being
  // valid once the variable changes.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // An empty optional records that the variable did not exist, so it is removed again and not left
  // as an empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DefaultPreference, LanguageFromTheFirstPreferredUiLanguage) {
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Language expected;
  };
  // An empty LANGUAGE falls through to LC_ALL, and LC_ALL and LC_MESSAGES each win over LANG. A
  // "C" in LC_ALL hides a Japanese LANG. Language and region must both match with exact case, so
  // "ja" and "ja_jp" end in the English fallback.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", Language::JaJp},
      {"ja_JP:en_US", nullptr, nullptr, "en_US.UTF-8", Language::JaJp},
      {"en_US:ja_JP", nullptr, nullptr, "ja_JP.UTF-8", Language::EnUs},  // only the first entry counts
      {"", "ja_JP.eucJP@mod", nullptr, "en_US.UTF-8", Language::JaJp},
      {nullptr, nullptr, "ja_JP", "en_US.UTF-8", Language::JaJp},
      {nullptr, nullptr, nullptr, "ja", Language::EnUs},
      {nullptr, nullptr, nullptr, "ja_jp.UTF-8", Language::EnUs},
      {nullptr, "C", nullptr, "ja_JP.UTF-8", Language::EnUs},
      {nullptr, nullptr, nullptr, "POSIX", Language::EnUs},
      {nullptr, nullptr, nullptr, nullptr, Language::EnUs},
  };
  for (const auto& c : cases) {
    // Built anew in each pass and destroyed at its end, so no case sees the variables of the one
    // before.
    LocaleEnv env(c.language, c.lc_all, c.lc_messages, c.lang);
    const Preference p = default_preference("/home/a/.local/share");
    EXPECT_EQ(p.language, c.expected) << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
    EXPECT_EQ(p.theme, Theme::System);
    EXPECT_EQ(p.item_directory_path, std::filesystem::path("/home/a/.local/share/Quorvel"));
  }
  // The charset suffix is cut, the underscore becomes a hyphen, and the empty entry and "C" are
  // dropped, which leaves two of four entries.
  LocaleEnv env("ja_JP.UTF-8::C:en_GB", nullptr, nullptr, nullptr);
  EXPECT_EQ(preferred_ui_languages(), (std::vector<std::string>{"ja-JP", "en-GB"}));
}

TEST(PreferenceTexts, StoredFormsAreExact) {
  for (auto t : {Theme::Light, Theme::Dark, Theme::System}) EXPECT_EQ(parse_theme(format_theme(t)).value(), t);
  for (auto l : {Language::JaJp, Language::EnUs}) EXPECT_EQ(parse_language(format_language(l)).value(), l);
  // Reading is wider than writing here: "en-GB" gives EnUs, which is written as "en-US", so this
  // text does not survive a round trip.
  EXPECT_EQ(parse_language("en-GB").value(), Language::EnUs);
  EXPECT_EQ(format_language(Language::EnUs), "en-US");
  for (std::string_view bad : {"Light", "dark ", ""})
    EXPECT_EQ(parse_theme(bad).error(), "Invalid theme: " + std::string(bad));
  EXPECT_EQ(parse_language("ja-jp").error(), "Invalid language: ja-jp");
}

TEST(PreferenceJson, WritesSnakeCaseKeysAndRefusesNonUtf8Paths) {
  Preference p{Theme::Dark, Language::JaJp, "/home/a/アイテム"};
  EXPECT_EQ(serialize_preference(p).value(),
            R"({"theme":"dark","language":"ja-JP","item_directory_path":"/home/a/アイテム"})");
  // The bytes 0xFF and 0xFE do not occur in valid UTF-8, so this path has no exact JSON text and
  // must give an error.
  p.item_directory_path = std::filesystem::path(std::string("/home/a/\xff\xfe"));
  EXPECT_EQ(serialize_preference(p).error(), "path contains invalid UTF-8 characters");
}

TEST(PreferenceJson, Reader) {
  const auto read = [](std::string_view text) {
    const nlohmann::json payload = nlohmann::json::parse(std::string(R"({"preference":)") + std::string(text) + "}");
    return model::command_args::read_argument<Preference>(
        model::command_args::CallArgs::json("set_preference", payload), "preference");
  };
  const std::string prefix = "invalid args `preference` for command `set_preference`: ";
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // With several fields missing, the first in declaration order is named. Unlike parse_language,
  // this reader refuses "en-GB".
  const Case cases[] = {
      {R"({"theme":"dark","item_directory_path":"/x"})", "missing field `language`"},
      {R"({"item_directory_path":"/x"})", "missing field `theme`"},
      {R"({"theme":"Dark","language":"ja-JP","item_directory_path":"/x"})",
       "unknown variant `Dark`, expected one of `light`, `dark`, `system`"},
      {R"({"theme":"dark","language":"en-GB","item_directory_path":"/x"})",
       "unknown variant `en-GB`, expected `ja-JP` or `en-US`"},
      {R"({"theme":1,"language":"ja-JP","item_directory_path":"/x"})",
       "invalid type: integer `1`, expected string or map"},
      {R"({"theme":"dark","language":"ja-JP","item_directory_path":5})",
       "invalid type: integer `5`, expected path string"},
      {R"({"theme":{},"language":"ja-JP","item_directory_path":"/x"})",
       "invalid value: map, expected map with a single key"},
      {R"(["dark","ja-JP"])", "invalid length 2, expected struct Preference with 3 elements"},
      {R"(["dark","ja-JP","/x",1])", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Preference"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text).error(), prefix + std::string(c.error)) << c.text;

  // An enumeration may also be written as a map with its name as the one key and null as value.
  // Unknown keys are ignored, and an empty path is accepted.
  EXPECT_EQ(read(R"({"extra":1,"language":{"en-US":null},"theme":"light","item_directory_path":""})").value(),
            (Preference{Theme::Light, Language::EnUs, ""}));
  EXPECT_EQ(read(R"(["system","ja-JP","/data"])").value(), (Preference{Theme::System, Language::JaJp, "/data"}));
}

}  // namespace
