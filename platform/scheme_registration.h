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

// One argument of an Exec line by the desktop-entry rules. As it is when it holds no character the
// rules reserve and no "%": xdg-open's own launcher (xdg-utils 1.1.3, used on every desktop it does
// not recognise) takes the line's first word literally, so a quoted path never starts there.
// Otherwise in double quotes with \" \` \$ \\ escaped and % doubled, the one form the rules give;
// that launcher cannot start such a path in any form (it splits the word at blanks again and keeps
// quotes and backslashes), GIO and the openers that follow the rules can, except for a "%", which
// GIO looks up still doubled. Fails on text that is not UTF-8 and on control characters, which a
// desktop entry cannot carry.
core::Result<std::string> exec_argument(std::string_view argument);

// The running executable (/proc/self/exe).
core::Result<std::filesystem::path> current_executable();

}  // namespace platform::scheme_registration
