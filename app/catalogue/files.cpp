// The files of an item's folder.
#include "app/catalogue/parts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/file/commands.h"

namespace app::catalogue {

// Argument names are written in snake_case and read from the payload in camelCase, so a call to
// load_image_preview carries id, workdir, filename and resizeType. Renaming an argument here
// changes both the key the dispatcher reads and the parameter in the bindings, so callers have to
// be regenerated with it.
void add_files(Commands& out) {
  // The order inside an entry is the body's: read_zip_file_tree takes its parser before the
  // preference, read_unitypackage_file_tree the other way round. Exchanging two states of
  // different types does not compile, but exchanging the names of two string arguments such as id
  // and filename does, and the body would then get each value in the other's place. Parameters are
  // taken from left to right and the first failure is the one reported, so a missing preference
  // hides a bad id.
  out.insert(
      out.end(),
      {
          make_command<&file::get_file_entries_body>("get_file_entries", kPreference, Arg<std::string>{"id"},
                                                     Arg<Names>{"workdir"}),
          make_command<&file::open_asset_file_in_explorer_body>("open_asset_file_in_explorer", kPreference,
                                                                Arg<std::string>{"id"}, Arg<Names>{"workdir"},
                                                                Arg<std::string>{"filename"}),
          make_command<&file::open_file_in_explorer_body>("open_file_in_explorer", Arg<std::string>{"path"}),
          make_command<&file::delete_file_or_directory_body>("delete_file_or_directory", kPreference,
                                                             Arg<std::string>{"id"}, Arg<Names>{"workdir"},
                                                             Arg<std::string>{"filename"}),
          make_command<&file::load_image_preview_body>(
              "load_image_preview", kPreference, State<::image::preview::ImagePreview>{"imagePreview"},
              Arg<std::string>{"id"}, Arg<Names>{"workdir"}, Arg<std::string>{"filename"},
              Arg<::image::definitions::ResizeType>{"resize_type"}),
          make_command<&file::resolve_absolute_path_body>("resolve_absolute_path", kPreference, Arg<std::string>{"id"},
                                                          Arg<Names>{"workdir"}, Arg<std::string>{"directory_name"}),
          make_command<&file::read_unitypackage_file_tree_body>(
              "read_unitypackage_file_tree", kPreference,
              State<::archive::unitypackage::UnityPackageParser>{"unitypackageParser"}, Arg<std::string>{"id"},
              Arg<Names>{"workdir"}, Arg<std::string>{"filename"}),
          make_command<&file::read_zip_file_tree_body>(
              "read_zip_file_tree", State<::archive::zip_parser::ZipParser>{"zipParser"}, kPreference,
              Arg<std::string>{"id"}, Arg<Names>{"workdir"}, Arg<std::string>{"filename"}),
          make_command<&file::import_thumbnail_body>("import_thumbnail", Handle{}, Arg<std::string>{"path"}),
          make_command<&file::import_file_to_item_directory_body>(
              "import_file_to_item_directory", kPreference, kDatabase, kTasks, Arg<std::string>{"id"},
              Arg<Names>{"paths"}, Arg<std::optional<Names>>{"working_dir"}),
      });
}

}  // namespace app::catalogue
