#pragma once
// The application context: the fixed configuration from which the shell starts the program
// (identity, window "main", security policy settings, deep-link scheme, embedded assets, icon).
// Everything in it is compiled in; nothing is read from disk.
#include <span>
#include <string>

#include "core/result.h"
#include "platform/app_origin.h"
#include "platform/assets.h"

namespace platform::context {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Quorvel";
  std::string page = "index.html";
  double width = 800;
  double height = 600;
  int min_width = 650;
  int min_height = 350;
};

struct Context {
  std::string product_name = "Quorvel";
  std::string version = "0.2.0";
  std::string identifier;
  WindowConfig window;
  std::string deep_link_scheme = "quorvel";
  // The private scheme of the window's app origin (not the deep-link scheme).
  std::string app_scheme = "quorvel-app";
  std::string local_file_scheme = "asset";
  assets::AssetProvider assets{assets::embedded_table()};
  std::span<const unsigned char> icon_png;  // borrowed from the program's constant data
};

Context generate_context(std::string identifier);

// Builds the context on a thread of its own with an 8 MiB stack and waits for it; a thread that
// cannot be made fails with "unable to create thread with 8MiB stack".
core::Result<Context> generate_context_on_own_thread(std::string identifier);

}  // namespace platform::context
