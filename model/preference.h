#pragma once
// The user's settings record: theme, interface language and item directory.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "model/describe.h"

namespace model::preference {

enum class Theme { Light, Dark, System };
enum class Language { JaJp, EnUs };

struct Preference {
  Theme theme = Theme::System;
  Language language = Language::EnUs;
  std::filesystem::path item_directory_path;  // native bytes, kept as they are
  bool operator==(const Preference&) const = default;
};

constexpr auto describe_type(describe::tag<Theme>) {
  using describe::value;
  return describe::enumeration<Theme>("Theme", "::model::preference:61:57", value(Theme::Light, "light", "Light"),
                                      value(Theme::Dark, "dark", "Dark"), value(Theme::System, "system", "System"));
}

constexpr auto describe_type(describe::tag<Language>) {
  using describe::value;
  return describe::enumeration<Language>("Language", "::model::preference:32:57",
                                         value(Language::JaJp, "ja-JP", "JaJp"),
                                         value(Language::EnUs, "en-US", "EnUs"));
}

constexpr auto describe_type(describe::tag<Preference>) {
  using describe::field;
  return describe::record<Preference>("Preference", "::model::preference:5:48", field(&Preference::theme, "theme"),
                                      field(&Preference::language, "language"),
                                      field(&Preference::item_directory_path, "item_directory_path"));
}

// The user's preferred interface languages as BCP 47 names ("ja_JP.UTF-8" gives "ja-JP"): the
// entries of $LANGUAGE, else the first of LC_ALL, LC_MESSAGES, LANG that is set. C and POSIX
// name no language.
std::vector<std::string> preferred_ui_languages();

// Theme system; ja-JP only when the first preferred language is exactly "ja-JP", else en-US;
// the item directory "Quorvel" inside `base_folder`. Touches nothing on disk.
Preference default_preference(std::filesystem::path base_folder);

// Stored texts. "en-GB" is read as en-US (only here, not from JSON).
core::Result<Theme> parse_theme(std::string_view text);
core::Result<Language> parse_language(std::string_view text);
std::string_view format_theme(Theme theme);
std::string_view format_language(Language language);

// {"theme":...,"language":...,"item_directory_path":...}; fails with "path contains invalid UTF-8
// characters" when the path's bytes are not UTF-8.
core::Result<std::string> serialize_preference(const Preference& preference);

}  // namespace model::preference
