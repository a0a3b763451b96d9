#pragma once
// Notifications: the stored record, its adjacently tagged content and the details of a failed
// download. The content is stored as compact JSON text and read back with its own reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/datetime.h"
#include "core/result.h"
#include "model/describe.h"

namespace model::notification {

struct DownloadFailedDetails {
  std::string filename;
  std::string error;
  bool operator==(const DownloadFailedDetails&) const = default;
};

constexpr auto describe_type(describe::tag<DownloadFailedDetails>) {
  using describe::field;
  return describe::record<DownloadFailedDetails>("DownloadFailedDetails", "::model::notification:35:48",
                                                 field(&DownloadFailedDetails::filename, "filename"),
                                                 field(&DownloadFailedDetails::error, "error"));
}

// JSON: {"type":<tag>,"data":<payload>}; the two pair variants carry two-element arrays.
struct NotificationContent {
  struct Raw {
    std::string text;
    bool operator==(const Raw&) const = default;
  };
  struct ExternalLink {
    std::string url;
    bool operator==(const ExternalLink&) const = default;
  };
  struct LatestDownloadableAvailable {
    int64_t variation_id = 0;
    std::vector<std::string> filenames;
    bool operator==(const LatestDownloadableAvailable&) const = default;
  };
  struct DownloadFailed {
    int64_t variation_id = 0;
    DownloadFailedDetails details;
    bool operator==(const DownloadFailed&) const = default;
  };

  std::variant<Raw, ExternalLink, LatestDownloadableAvailable, DownloadFailed> value;

  static NotificationContent raw(std::string text) { return {Raw{std::move(text)}}; }
  static NotificationContent external_link(std::string url) { return {ExternalLink{std::move(url)}}; }
  static NotificationContent latest_downloadable_available(int64_t variation_id, std::vector<std::string> names) {
    return {LatestDownloadableAvailable{variation_id, std::move(names)}};
  }
  static NotificationContent download_failed(int64_t variation_id, DownloadFailedDetails details) {
    return {DownloadFailed{variation_id, std::move(details)}};
  }
  bool operator==(const NotificationContent&) const = default;
};

struct Notification {
  int64_t id = 0;  // row id in `notifications`
  std::optional<std::string> title;
  NotificationContent content;
  bool read = false;
  core::DateTime created_at;
  bool operator==(const Notification&) const = default;
};

constexpr auto describe_type(describe::tag<Notification>) {
  using describe::field;
  return describe::record<Notification>("Notification", "::model::notification:4:48", field(&Notification::id, "id"),
                                        field(&Notification::title, "title"), field(&Notification::content, "content"),
                                        field(&Notification::read, "read"),
                                        field(&Notification::created_at, "createdAt", "created_at"));
}

// The tags in variant order.
inline constexpr std::string_view kNotificationContentTags[] = {"raw", "externalLink", "latestDownloadableAvailable",
                                                                "downloadFailed"};

// The text stored in the `content` column. Never fails.
std::string serialize_notification_content(const NotificationContent& content);

// Reads a stored content text: members in text order, unknown members skipped, a repeated "type"
// or "data" an error; also the array form [tag, payload]. Messages carry " at line L column C".
core::Result<NotificationContent> parse_notification_content(std::string_view text);

}  // namespace model::notification

namespace model::describe {

template <>
struct JsonWrite<notification::NotificationContent> {
  static void write(json::JsonWriter& w, const notification::NotificationContent& v);
};

template <>
struct DebugWrite<notification::NotificationContent> {
  static void write(std::string& out, const notification::NotificationContent& v);
};

template <>
struct NamedTypeInfo<notification::NotificationContent> {
  static constexpr TypeHeader header{"NotificationContent", "::model::notification:14:48"};
  static types::Definition definition(types::TypeCollection& c);
};

}  // namespace model::describe
