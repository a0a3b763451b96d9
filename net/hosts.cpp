/*
 * Settles the remote origins and the extra certificate authority file once per process. The first
 * call to hosts or log_overrides runs loaded, which starts from the built-in values, lets
 * environment variables replace them and records what it saw; the result stays constant
 * afterwards. log_overrides reports from that record, so reading the settings itself writes no log
 * line.
 */
#include "net/hosts.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "logging/log.h"
#include "logging/url_text.h"
#include "url/url.h"

namespace net {
namespace {

constexpr std::string_view kLogTarget = "zindo::hosts";

struct Override {
  const char* variable;
  std::string value;
  bool accepted;
};

struct Loaded {
  Hosts hosts;
  std::vector<Override> overrides;
};

void take(const char* variable, std::string& slot, std::vector<Override>& overrides) {
  const char* value = std::getenv(variable);
  // An empty variable counts as unset.
  if (value == nullptr || *value == '\0') return;
  const bool accepted = is_https_origin(value);
  if (accepted) slot = value;
  // A refused value is recorded as well, while the slot keeps its built-in value, so that
  // log_overrides can name it.
  overrides.push_back({variable, value, accepted});
}

const Loaded& loaded() {
  // Initialisation of a local static is thread-safe, so concurrent first calls get one finished
  // instance; later changes to the environment have no effect.
  static const Loaded instance = [] {
    Loaded l;
    l.hosts = {QUORVEL_ZINDO_API_BASE_DEFAULT, QUORVEL_ZINDO_DOWNLOAD_HOST_DEFAULT, QUORVEL_ZINDO_WEB_BASE_DEFAULT,
               QUORVEL_UPDATE_BASE_DEFAULT, std::nullopt};
    take("QUORVEL_ZINDO_API_BASE", l.hosts.zindo_api_base, l.overrides);
    take("QUORVEL_ZINDO_DOWNLOAD_HOST", l.hosts.zindo_download_host, l.overrides);
    take("QUORVEL_ZINDO_WEB_BASE", l.hosts.zindo_web_base, l.overrides);
    take("QUORVEL_UPDATE_BASE", l.hosts.update_base, l.overrides);
    if (const char* ca = std::getenv("QUORVEL_EXTRA_CA_FILE"); ca != nullptr && *ca != '\0') {
      l.hosts.extra_ca_file = std::filesystem::path(ca);
      l.overrides.push_back({"QUORVEL_EXTRA_CA_FILE", ca, true});
    }
    return l;
  }();
  return instance;
}

}  // namespace

bool is_https_origin(const std::string& text) {
  // The scheme as written (lower case, both slashes), then a host and a port alone: no user,
  // path, query or fragment, and no empty port.
  constexpr std::string_view kScheme = "https://";
  if (!text.starts_with(kScheme) || text.back() == ':') return false;
  // The search starts after the scheme, whose own slashes would match. Even a lone trailing slash
  // is refused.
  if (text.find_first_of("/?#@", kScheme.size()) != std::string::npos) return false;
  auto url = url::parse_as_written(text);
  return url && url->host() && !url->host()->text.empty();
}

const Hosts& hosts() { return loaded().hosts; }

void log_overrides() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Override& o : loaded().overrides) {
      if (std::string_view(o.variable) == "QUORVEL_EXTRA_CA_FILE")
        logging::warn(kLogTarget, "{} adds a trusted certificate authority: {}", o.variable, o.value);
      else if (o.accepted)
        logging::warn(kLogTarget, "{} overrides the built-in value: {}", o.variable, logging::url_text(o.value));
      else
        logging::warn(kLogTarget, "{} is not an https://host[:port] origin and is ignored: {}", o.variable,
                      logging::url_text(o.value));
    }
  });
}

}  // namespace net
