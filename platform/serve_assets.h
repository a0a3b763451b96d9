#pragma once
// Serve mode's answers for the app origin and the local-file protocol: the same provider, policy
// and folder checks as the window, in the HTTP transport's form.
#include <optional>
#include <string_view>

#include "platform/app_origin.h"
#include "platform/local_files.h"
#include "platform/serve.h"

namespace platform::serve_assets {

std::optional<serve::Asset> app_asset(const assets::AssetProvider& provider, const app_origin::DirectiveMap& directives,
                                      std::string_view path);

// A refused request keeps its error status; the file is streamed, never read whole.
serve::Asset local_file(local_files::Response response);

}  // namespace platform::serve_assets
