// The marketplace and the download sheet.
#include "app/catalogue/parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/importer/commands.h"
#include "app/commands/zindo/commands.h"

namespace app::catalogue {

namespace {

// The download manager, as the download sheet's commands read it.
constexpr State<importer::ManagerState> kDownloadManager{"downloadManager"};

}  // namespace

// Called first by catalogue_commands(), so these entries open the generated `commands` object. The
// importer's commands draw on two separate managed objects: get_importing_items reads the import
// handler, and the others use the download manager, so each of the two has to be managed before
// its commands can succeed.
void add_marketplace(Commands& out) {
  // create_zindo_item asks for the same DatabaseState as kDatabase, because states are found by
  // type. Its key pool changes just the error text, which then reads "state not managed for field
  // `pool` on command `create_zindo_item`". Replacing it with kDatabase would alter that text and
  // nothing else. Arguments of one type are told apart by their keys alone: variation_id is read
  // from variationId and item_id from itemId, both as int64_t, so a mixed-up name here would pass
  // the compiler.
  out.insert(
      out.end(),
      {
          make_command<&zindo::create_zindo_item_body>("create_zindo_item", State<zindo::Agent>{"agent"},
                                                       State<DatabaseState>{"pool"}, kPreference,
                                                       Arg<int64_t>{"item_id"}),
          make_command<&zindo::get_zindo_categories_body>("get_zindo_categories", kDatabase),
          make_command<&zindo::get_all_zindo_tags_body>("get_all_zindo_tags", kDatabase),
          make_command<&zindo::get_zindo_tags_by_list_id_body>("get_zindo_tags_by_list_id", kDatabase,
                                                               Arg<int64_t>{"list_id"}),
          make_command<&zindo::get_zindo_tags_by_item_ids_body>("get_zindo_tags_by_item_ids", kDatabase,
                                                                Arg<Names>{"item_ids"}),
          make_command<&zindo::get_zindo_item_by_variation_id_body>("get_zindo_item_by_variation_id", kDatabase,
                                                                    Arg<int64_t>{"variation_id"}),
          make_command<&zindo::get_order_id_from_variation_id_body>("get_order_id_from_variation_id", kDatabase,
                                                                    Arg<int64_t>{"variation_id"}),
          make_command<&zindo::overwrite_zindo_item_name_body>("overwrite_zindo_item_name", kDatabase,
                                                               Arg<int64_t>{"item_id"}, Arg<std::string>{"name"}),
          make_command<&importer::get_importing_items_body>("get_importing_items",
                                                            State<importer::HandlerState>{"importHandler"}),
          make_command<&importer::get_skip_file_download_state_body>("get_skip_file_download_state", kDownloadManager),
          make_command<&importer::set_skip_file_download_state_body>("set_skip_file_download_state", kDownloadManager,
                                                                     Arg<bool>{"skip_file_download"}),
          make_command<&importer::get_imported_items_from_download_manager_body>(
              "get_imported_items_from_download_manager", kDownloadManager),
          make_command<&zindo::fetch_zindo_item_body>("fetch_zindo_item", State<zindo::Agent>{"agent"},
                                                      Arg<int64_t>{"item_id"}),
      });
}

}  // namespace app::catalogue
