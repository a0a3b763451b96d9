#pragma once
// Deleting a library entry's rows: the registered row (its list entries go by cascade), the user
// record, the notifications about the marketplace item's variations, and the marketplace record
// once no other entry refers to it. No transaction: each statement commits by itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace database::sql {
class Connection;
}

namespace database::items {

// The thumbnail file name of a user entry ("u…" id): read through its registered row's
// `user_item_info_id` with "SELECT thumbnail_filename FROM user_item_info WHERE id = $1". None
// when the entry, its record or the name is missing. Fails with the SQL layer's text alone (the
// caller logs it and goes on).
core::Result<std::optional<std::string>> get_user_item_thumbnail_filename(sql::Connection& connection,
                                                                          std::string_view item_id);

// The entry's rows, in the order: registered row, user record, related notifications (a failure
// there is logged under "database::items::delete" and passed over), then the marketplace record
// when the count of other entries is 0 (a failure to delete it is logged and passed over).
// Errors: "Failed to get zindo item id: ", "Failed to delete item: ", "Item not found: ",
// "Failed to delete user item info: ", "Failed to get item count: ".
core::Result<void> delete_registered_item(sql::Connection& connection, std::string_view item_id);

// Deletes the notifications whose content is about one of the marketplace item's variations
// (`latestDownloadableAvailable` or `downloadFailed` with that variation id); a content that
// does not parse is logged under "database::notification::delete" and stays.
// Errors: "Failed to get variation id: ", "Failed to delete related notifications: ".
core::Result<void> delete_related_notifications(sql::Connection& connection, int64_t zindo_item_id);

}  // namespace database::items
