/*
 * Adds the model's types to a collection the caller owns, with one register_type call per type.
 * The includes bring in each type together with its description, so a type's header has to be
 * included here before it can be registered.
 */
#include "model/registry.h"

#include "model/dir_entry.h"
#include "model/events.h"
#include "model/items.h"
#include "model/lists.h"
#include "model/misc.h"
#include "model/notification.h"
#include "model/params.h"
#include "model/preference.h"
#include "model/search_filter.h"
#include "model/smart_lists.h"
#include "model/update_progress.h"
#include "model/update_state.h"
#include "model/zindo.h"

namespace model::registry {

// Nothing gathers types by itself: a new one needs its own line here, and leaving it out causes no
// compile error.
void register_model_types(types::TypeCollection& c) {
  using describe::register_type;
  register_type<zindo::ZindoItem>(c);
  register_type<zindo::ZindoCategory>(c);
  register_type<items::Item>(c);
  register_type<items::Thumbnail>(c);
  register_type<lists::List>(c);
  register_type<smart_lists::SmartList>(c);
  register_type<smart_lists::SmartListCriteria>(c);
  // The one registration for an enumeration that SmartListCriteria, CreateUserItemParams and
  // SearchItemsFilter all use.
  register_type<smart_lists::AgeRestriction>(c);
  register_type<preference::Preference>(c);
  register_type<notification::Notification>(c);
  register_type<misc::SortOrder>(c);
  register_type<events::ProgressEvent>(c);
  register_type<events::NewNotificationEvent>(c);
  register_type<events::ImportQueueFullEvent>(c);
  register_type<events::ImportItemNotSupportedEvent>(c);
  register_type<events::ImportStartedEvent>(c);
  register_type<params::CreateUserItemParams>(c);
  register_type<params::CreateListParams>(c);
  register_type<params::AddItemsToListParams>(c);
  register_type<search_filter::SearchItemsFilter>(c);
  register_type<update_progress::UpdateProgress>(c);
  register_type<update_state::UpdateState>(c);
  register_type<dir_entry::DirEntry>(c);
}

}  // namespace model::registry
