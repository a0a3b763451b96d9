#pragma once
// Registers the program as the current user's handler of its deep-link scheme: a desktop entry
// in $XDG_DATA_HOME/applications/<identifier>.desktop and the default in
// $XDG_CONFIG_HOME/mimeapps.list, with the icon the entry names in the user's icon theme. Done at
// every start, so a moved executable is followed.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/app_icons.h"

namespace platform::scheme_registration {

struct Registration {
  std::string identifier;
  std::string scheme = "quorvel";
  std::string name = "Quorvel";
  std::filesystem::path executable;
  // Installed as $XDG_DATA_HOME/icons/hicolor/<n>x<n>/apps/<identifier>.png, the name the desktop
  // entry's Icon key gives.
  std::span<const app_icons::Icon> icons;
};

core::Result<void> register_scheme(const Registration& registration);

// One argument of an Exec line, quoted by the desktop-entry rules ("…" with \" \` \$ \\ escaped,
// % doubled). Fails on control characters, which an Exec line cannot carry safely.
core::Result<std::string> exec_argument(std::string_view argument);

// The running executable (/proc/self/exe).
core::Result<std::filesystem::path> current_executable();

}  // namespace platform::scheme_registration
