#pragma once
// Payloads of the events the native side pushes to the interface. Each event's name is derived
// from its payload type's name: model::describe::event_name<ProgressEvent>() is "progress-event".
#include <optional>
#include <string>

#include "model/describe.h"

namespace model::events {

// "progress-event": the item-directory migration's progress.
struct ProgressEvent {
  std::string message;
  double percentage = 0;  // 0 to 100; written as null when not finite
  bool operator==(const ProgressEvent&) const = default;
};

// "import-started-event"
struct ImportStartedEvent {
  std::string item_name;
  std::optional<std::string> variation_name;
  std::string shop_name;
  bool operator==(const ImportStartedEvent&) const = default;
};

// Payloads without data: always written as {}.
struct NewNotificationEvent {
  bool operator==(const NewNotificationEvent&) const = default;
};
struct ImportQueueFullEvent {
  bool operator==(const ImportQueueFullEvent&) const = default;
};
struct ImportItemNotSupportedEvent {
  bool operator==(const ImportItemNotSupportedEvent&) const = default;
};

constexpr auto describe_type(describe::tag<ProgressEvent>) {
  using describe::field;
  return describe::record<ProgressEvent>("ProgressEvent", "::model::events:3:35",
                                         field(&ProgressEvent::message, "message"),
                                         field(&ProgressEvent::percentage, "percentage"));
}

constexpr auto describe_type(describe::tag<NewNotificationEvent>) {
  return describe::record<NewNotificationEvent>("NewNotificationEvent", "::model::events:18:44");
}

constexpr auto describe_type(describe::tag<ImportQueueFullEvent>) {
  return describe::record<ImportQueueFullEvent>("ImportQueueFullEvent", "::model::events:21:44");
}

constexpr auto describe_type(describe::tag<ImportItemNotSupportedEvent>) {
  return describe::record<ImportItemNotSupportedEvent>("ImportItemNotSupportedEvent", "::model::events:24:44");
}

constexpr auto describe_type(describe::tag<ImportStartedEvent>) {
  using describe::field;
  return describe::record<ImportStartedEvent>(
      "ImportStartedEvent", "::model::events:27:35", field(&ImportStartedEvent::item_name, "itemName", "item_name"),
      field(&ImportStartedEvent::variation_name, "variationName", "variation_name"),
      field(&ImportStartedEvent::shop_name, "shopName", "shop_name"));
}

}  // namespace model::events
