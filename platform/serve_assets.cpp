/*
 * Turns an answer found for the app origin or for a local file into the Asset form the HTTP side
 * takes: app content travels as a finished body with its policy as a header, a local file as a
 * source read piece by piece.
 */
#include "platform/serve_assets.h"

namespace platform::serve_assets {
namespace {

class PiecesSource final : public serve::BodySource {
 public:
  explicit PiecesSource(local_files::Response response) : reader_(std::move(response)) {}
  std::uint64_t length() const override { return reader_.length(); }
  std::size_t read(char* buffer, std::size_t size) override {
    const long long n = reader_.read(buffer, size);
    // A negative count and the end both come back as 0, since the unsigned result cannot carry a
    // sign.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

 private:
  local_files::BodyReader reader_;
};

}  // namespace

std::optional<serve::Asset> app_asset(const assets::AssetProvider& provider, const app_origin::DirectiveMap& directives,
                                      std::string_view path) {
  auto served = app_origin::resolve(provider, directives, path);
  if (!served) return std::nullopt;
  serve::Asset asset;
  asset.content_type = served->content_type;
  asset.body = std::move(served->body);
  if (served->csp) asset.headers.emplace_back("Content-Security-Policy", *served->csp);
  return asset;
}

serve::Asset local_file(local_files::Response response) {
  serve::Asset asset;
  // These fields are copied first because the response is then moved into the source.
  asset.status = response.status;
  asset.content_type = response.content_type;
  asset.headers = response.headers;
  asset.source = std::make_shared<PiecesSource>(std::move(response));
  return asset;
}

}  // namespace platform::serve_assets
