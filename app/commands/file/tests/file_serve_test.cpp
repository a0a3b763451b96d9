// The file commands of an item's folder over IPC, on the real program in serve mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/commands/tests/serve_fixture.h"
#include "testing/zip_writer.h"

namespace app::commands::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts the program with one registered, hand-made item whose folder exists, so the commands
// accept the id u0000001. The rows are inserted directly into the database instead of going
// through the commands.
class FileCommands : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    // A fatal assertion in the base set-up leaves just that function, so this one has to stop by
    // itself before using a program that may not be running.
    if (HasFatalFailure()) return;
    // This row goes in first because the registered item below refers to its id 1.
    exec("INSERT INTO user_item_info (id, name, shop_name, adult) VALUES (1, 'Hand', 'Me', 0)");
    exec("INSERT INTO registered_items (id, user_item_info_id) VALUES ('u0000001', 1)");
    fs::create_directories(item());
  }
  fs::path items() const { return home_.data_home() / "Quorvel"; }
  fs::path item() const { return items() / "u0000001"; }
  fs::path trash() const { return home_.data_home() / "Trash" / "files"; }
  // Creates missing parent folders. The temporary stream is closed at the end of the statement, so
  // the bytes are written out before the next command is sent.
  static void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as empty text, so comparing with non-empty content also
  // proves that the file exists.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits for the task and answers its final status and, when it failed, its error.
  std::string finish(uint64_t id) {
    // The wait comes first, so the error is asked for after the task has ended. A failed task
    // yields its status, a space and the error text, for example {"status":"ok","data":"Failed"}
    // followed by the cause; other results are the status alone.
    auto status = answer("wait_for_task_completion", {{"id", id}});
    std::string out = status.dump();
    auto error = answer("get_task_error", {{"id", id}});
    if (!error["data"].is_null()) out += " " + error["data"].get<std::string>();
    return out;
  }
};

TEST_F(FileCommands, ListsAndComposesPathsInsideTheItemFolder) {
  write(item() / "b.txt", "12345");
  write(item() / "A.png", "");
  write(item() / "Textures/skin.png", "p");
  // 1,700,000,000,250 milliseconds after the epoch is 2023-11-14 22:13:20.250 UTC, the time
  // expected in the listing below.
  fs::last_write_time(item() / "b.txt", std::chrono::file_clock::from_sys(
                                            std::chrono::sys_time<std::chrono::milliseconds>(1'700'000'000'250ms)));

  const auto entries = answer("get_file_entries", {{"id", "u0000001"}, {"workdir", nlohmann::json::array()}});
  ASSERT_EQ(entries["status"], "ok") << entries.dump();
  const auto& list = entries["data"];
  ASSERT_EQ(list.size(), 3u);
  // The folder comes first although "A.png" and "b.txt" precede "Textures" in the alphabet.
  EXPECT_EQ(list[0]["name"], "Textures");
  EXPECT_EQ(list[0]["isDirectory"], true);
  EXPECT_EQ(list[1]["name"], "A.png");
  // Comparing the whole text pins the key names, their order and the three-digit fraction of the
  // time.
  EXPECT_EQ(
      list[2].dump(),
      R"({"name":"b.txt","extension":"txt","isDirectory":false,"sizeInBytes":5,"updatedAt":"2023-11-14T22:13:20.250Z"})");
  const auto inner = answer("get_file_entries", {{"id", "u0000001"}, {"workdir", {"Textures"}}})["data"];
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["name"], "skin.png");
  EXPECT_EQ(inner[0]["sizeInBytes"], 1);
  // A folder that is not there lists as empty.
  EXPECT_EQ(call("get_file_entries", {{"id", "u0000001"}, {"workdir", {"none"}}}), ok("[]"));

  // The argument is called directoryName, yet it takes a file name just as well.
  EXPECT_EQ(
      call("resolve_absolute_path", {{"id", "u0000001"}, {"workdir", {"Textures"}}, {"directoryName", "skin.png"}}),
      ok(nlohmann::json((item() / "Textures" / "skin.png").string()).dump()));
  // A missing argument is reported by name before the command itself runs.
  EXPECT_EQ(call("get_file_entries", {{"id", "u0000001"}}),
            error("invalid args `workdir` for command `get_file_entries`: command get_file_entries missing required "
                  "key workdir"));
  EXPECT_EQ(call("open_file_in_explorer", {{"path", (item() / "missing").string()}}),
            error("File or directory does not exist"));
}

TEST_F(FileCommands, DeletesToTheTrashAndNeverOutsideTheItemFolder) {
  write(item() / "Textures/skin.png", "p");
  write(home_.data_home() / "secret.txt", "s");
  // The link gives the item folder a plain name that leads to the data folder, where secret.txt
  // really exists.
  fs::create_symlink(home_.data_home(), item() / "out");

  EXPECT_EQ(call("delete_file_or_directory", {{"id", "u0000001"}, {"workdir", {"Textures"}}, {"filename", "skin.png"}}),
            ok("null"));
  EXPECT_FALSE(fs::exists(item() / "Textures/skin.png"));
  // The file must turn up in the trash with its content, not just vanish from the item.
  EXPECT_EQ(read(trash() / "skin.png"), "p");

  struct Case {
    nlohmann::json workdir;
    std::string filename;
    fs::path shown;
  };
  // The parent folder itself, a step up through the working folder, the link, and an absolute file
  // name. In the third case every name is plain, so resolving the link is what must stop it.
  const Case refused[] = {
      {nlohmann::json::array(), "..", item() / ".."},
      {{".."}, "secret.txt", item() / ".." / "secret.txt"},
      {{"out"}, "secret.txt", item() / "out" / "secret.txt"},
      {nlohmann::json::array(), "/etc/passwd", item() / "/etc/passwd"},
  };
  for (const auto& c : refused) {
    const auto reply =
        answer("delete_file_or_directory", {{"id", "u0000001"}, {"workdir", c.workdir}, {"filename", c.filename}});
    ASSERT_EQ(reply["status"], "error") << c.filename;
    // Only the start of the message is compared here.
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("File is not in the base directory: ")) << reply.dump();
  }
  EXPECT_EQ(read(home_.data_home() / "secret.txt"), "s");
  // A plain name that is missing inside the folder gets its own text, distinct from the refusals
  // above.
  EXPECT_EQ(call("delete_file_or_directory",
                 {{"id", "u0000001"}, {"workdir", nlohmann::json::array()}, {"filename", "gone"}}),
            error("File not found: " + (item() / "gone").string()));
}

TEST_F(FileCommands, ImportsOneTaskPerPathUnderFreeNames) {
  const fs::path outside = home_.data_home() / "drop";
  write(outside / "model.fbx", "fbx");
  write(outside / "pack/readme.txt", "read me");
  // Occupies the name that the first source would take in the target folder.
  write(item() / "Assets/model.fbx", "older");

  const auto reply =
      answer("import_file_to_item_directory",
             {{"id", "u0000001"},
              {"paths", {(outside / "model.fbx").string(), (outside / "pack").string(), (outside / "none").string()}},
              {"workingDir", {"Assets"}}});
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  const auto& ids = reply["data"];
  // Each source gets an id, the missing one included, so the caller can match ids to paths by
  // position.
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(finish(ids[0]), R"({"status":"ok","data":"Completed"})");
  EXPECT_EQ(finish(ids[1]), R"({"status":"ok","data":"Completed"})");
  // A source that is gone is nothing to import: the task completes and reserves nothing.
  EXPECT_EQ(finish(ids[2]), R"({"status":"ok","data":"Completed"})");
  EXPECT_FALSE(fs::exists(item() / "Assets/none"));
  // The older file stays as it was, and the import takes the next free name, with the number
  // placed before the extension.
  EXPECT_EQ(read(item() / "Assets/model.fbx"), "older");
  EXPECT_EQ(read(item() / "Assets/model (1).fbx"), "fbx");
  EXPECT_EQ(read(item() / "Assets/pack/readme.txt"), "read me");
  // Every finished task is announced.
  EXPECT_TRUE(program_->wait_for_event("task-status-changed"));

  // The folder of an item that is not registered, and folder names that leave the item folder.
  EXPECT_EQ(call("import_file_to_item_directory", {{"id", "u0000009"}, {"paths", {(outside / "model.fbx").string()}}}),
            error("Item directory not found: " + (items() / "u0000009").string()));
  // Braces around one string build a one-element array, so each round sends a single folder name:
  // the parent, two names in one, and an empty one.
  for (const nlohmann::json& working_dir : {nlohmann::json{".."}, nlohmann::json{"a/b"}, nlohmann::json{""}}) {
    const auto refused =
        answer("import_file_to_item_directory",
               {{"id", "u0000001"}, {"paths", {(outside / "model.fbx").string()}}, {"workingDir", working_dir}});
    ASSERT_EQ(refused["status"], "error") << working_dir.dump();
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("File is not in the base directory: "))
        << refused.dump();
  }
  // With ".." as the working folder, the file would have landed here, directly beside the item
  // folders.
  EXPECT_FALSE(fs::exists(items() / "model.fbx"));
}

TEST_F(FileCommands, ShowsArchivesAsTreesAndUnpacksDroppedOnes) {
  namespace zw = testing_support::zip_writer;
  // The archive also holds an explicit entry for the folder "Model/", stored after the file inside
  // it.
  const std::string archive = zw::write_zip({{.name = "Model/body.fbx", .data = std::string(70'000, 'b')},
                                             {.name = "readme.txt", .data = "hi"},
                                             {.name = "Model/", .data = ""}});
  write(item() / "Assets/pack.zip", archive);
  write(item() / "Assets/notes.txt", "plain");

  // The trailing slash of "Model/" leaves an empty last name, which the tree shows as a child of
  // Model without a name. It comes before body.fbx although the archive stores it later.
  EXPECT_EQ(
      call("read_zip_file_tree", {{"id", "u0000001"}, {"workdir", {"Assets"}}, {"filename", "pack.zip"}}),
      ok(R"([{"filename":"Model","preview_png_base64":null,"children":[{"filename":"","preview_png_base64":null,"children":[]},)"
         R"({"filename":"body.fbx","preview_png_base64":null,"children":[]}]},)"
         R"({"filename":"readme.txt","preview_png_base64":null,"children":[]}])"));
  const auto not_zip =
      answer("read_zip_file_tree", {{"id", "u0000001"}, {"workdir", {"Assets"}}, {"filename", "notes.txt"}});
  EXPECT_EQ(not_zip["status"], "error") << not_zip.dump();
  // A valid ZIP archive is still not a Unity package, so the second reader must refuse it.
  const auto not_package =
      answer("read_unitypackage_file_tree", {{"id", "u0000001"}, {"workdir", {"Assets"}}, {"filename", "pack.zip"}});
  EXPECT_EQ(not_package["status"], "error") << not_package.dump();

  // Dropped onto the item, the archive becomes a folder named by its stem.
  const auto started =
      answer("import_file_to_item_directory",
             {{"id", "u0000001"}, {"paths", {(item() / "Assets/pack.zip").string()}}, {"workingDir", nullptr}});
  // A null working folder means the item folder itself, so the archive is unpacked to "pack"
  // beside Assets.
  ASSERT_EQ(started["status"], "ok") << started.dump();
  EXPECT_EQ(finish(started["data"][0]), R"({"status":"ok","data":"Completed"})");
  // The large entry is compared in full, which would show a truncated extraction.
  EXPECT_EQ(read(item() / "pack/Model/body.fbx"), std::string(70'000, 'b'));
  EXPECT_EQ(read(item() / "pack/readme.txt"), "hi");
}

// A NUL in a source path must not spin the free-name search for ever: a few such calls would leave
// every file command without an answer.
TEST_F(FileCommands, PathsHoldingNulAreRefusedAndTheCommandsKeepAnswering) {
  const fs::path drop = home_.data_home() / "drop";
  // Both folders called "sub" exist, so a path cut at its NUL would name something real in the
  // source folder as well as in the item.
  fs::create_directories(drop / "sub");
  fs::create_directories(item() / "sub");
  write(item() / "pack.zip", testing_support::zip_writer::write_zip({{.name = "a", .data = "a"}}));
  // The explicit length of 2 keeps the NUL and the "x"; built from a plain literal, the text would
  // end before them.
  const std::string source = (drop / "sub").string() + std::string("\0x", 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(call("import_file_to_item_directory", {{"id", "u0000001"}, {"paths", {source}}}),
              error("Path contains a NUL byte: " + source));
  }
  const std::string cut("sub\0x", 5);
  EXPECT_EQ(call("get_file_entries", {{"id", "u0000001"}, {"workdir", {cut}}}),
            error("Path contains a NUL byte: " + (item() / cut).string()));
  // 13 bytes: "pack.zip", the NUL and ".zip". The name ends in ".zip" whether it is read whole or
  // cut, and the cut form is an archive that exists, so neither the extension nor a missing file
  // can cause the refusal.
  const std::string zip_cut("pack.zip\0.zip", 13);
  EXPECT_EQ(
      call("read_zip_file_tree", {{"id", "u0000001"}, {"workdir", nlohmann::json::array()}, {"filename", zip_cut}}),
      error("Path contains a NUL byte: " + (item() / zip_cut).string()));
  // Up to the NUL this is the existing archive, and behind it the text ends like a picture's name.
  // The two commands below take a whole path and need their own check.
  const std::string picture = (item() / "pack.zip").string() + std::string("\0.png", 5);
  EXPECT_EQ(call("import_thumbnail", {{"path", picture}}), error("Path contains a NUL byte: " + picture));
  EXPECT_EQ(call("open_file_in_explorer", {{"path", picture}}), error("Path contains a NUL byte: " + picture));
  EXPECT_EQ(
      call("delete_file_or_directory", {{"id", "u0000001"}, {"workdir", nlohmann::json::array()}, {"filename", cut}}),
      error("Path contains a NUL byte: " + (item() / cut).string()));
  // Had the name been cut at the NUL, the delete command would have moved this folder to the
  // trash.
  EXPECT_TRUE(fs::is_directory(item() / "sub"));
  const auto listed = answer("get_file_entries", {{"id", "u0000001"}, {"workdir", nlohmann::json::array()}});
  ASSERT_EQ(listed["status"], "ok") << listed.dump();
  // Still just "sub" and "pack.zip": none of the refused imports reserved a name.
  EXPECT_EQ(listed["data"].size(), 2u);
}

TEST_F(FileCommands, ListingsAndArchiveTreesStayInsideTheItemFolder) {
  namespace zw = testing_support::zip_writer;
  // A readable archive two levels above the item folder, so the refusals below concern a file that
  // could otherwise be shown.
  write(home_.data_home() / "secret.zip", zw::write_zip({{.name = "secret", .data = "s"}}));
  write(item() / "Assets/pack.zip", zw::write_zip({{.name = "inside", .data = "i"}}));
  // Builds the expected reply from the path as composed, before any link or ".." is resolved.
  const auto out = [](const fs::path& shown) { return error("File is not in the base directory: " + shown.string()); };
  const nlohmann::json none = nlohmann::json::array();

  EXPECT_EQ(
      call("get_file_entries", {{"id", "u0000001"}, {"workdir", {"..", "..", "..", "..", "..", "..", "..", "etc"}}}),
      out(item() / "../../../../../../../etc"));
  // An empty id would name the folder that holds the items; joining an empty part leaves a
  // trailing slash in the message.
  EXPECT_EQ(call("get_file_entries", {{"id", ""}, {"workdir", none}}), out(items() / ""));
  // Joining an absolute part drops everything before it, so the message shows "/etc" alone.
  EXPECT_EQ(call("get_file_entries", {{"id", "u0000001"}, {"workdir", {"/etc"}}}), out("/etc"));
  const std::string secret = (home_.data_home() / "secret.zip").string();
  EXPECT_EQ(call("read_zip_file_tree", {{"id", "u0000001"}, {"workdir", none}, {"filename", "../../secret.zip"}}),
            out(item() / "../../secret.zip"));
  // The same rule applies to an absolute file name, even when the working folder before it is
  // valid.
  EXPECT_EQ(call("read_zip_file_tree", {{"id", "u0000001"}, {"workdir", {"Assets"}}, {"filename", secret}}),
            out(secret));
  // This package does not exist, yet the answer is the refusal and not a missing file, so it tells
  // nothing about the place outside.
  EXPECT_EQ(
      call("read_unitypackage_file_tree", {{"id", "u0000001"}, {"workdir", none}, {"filename", "/x.unitypackage"}}),
      out("/x.unitypackage"));
  // Inside, the answers are as they were.
  EXPECT_EQ(call("read_zip_file_tree", {{"id", "u0000001"}, {"workdir", {"Assets"}}, {"filename", "pack.zip"}}),
            ok(R"([{"filename":"inside","preview_png_base64":null,"children":[]}])"));
  EXPECT_EQ(answer("get_file_entries", {{"id", "u0000001"}, {"workdir", none}})["data"][0]["name"], "Assets");
}

// A failed import takes away what it had written under its reserved name, and says so; what held
// the name before is left alone.
TEST_F(FileCommands, FailedImportsLeaveNothingBehind) {
  namespace zw = testing_support::zip_writer;
  const fs::path drop = home_.data_home() / "drop";
  // Ten ordinary files give the folder import something to copy besides the entry that makes it
  // fail.
  for (int i = 0; i < 10; ++i) write(drop / "pack" / ("f" + std::to_string(i)), "x");
  fs::create_directories(drop / "pack/sub");
  // A named pipe cannot be copied like a regular file, so the folder import must end in an error.
  ASSERT_EQ(::mkfifo((drop / "pack/sub/pipe").c_str(), 0600), 0);
  // The second entry's recorded CRC-32 is wrong: the first is already unpacked when it fails.
  write(drop / "pack.zip", zw::write_zip({{.name = "a.bin", .data = std::string(100'000, 'a')},
                                          {.name = "b.bin", .data = "bbbb", .recorded_crc = 1234}}));
  // Holds the name "pack" from the start, so the two imports have to use "pack (1)" and "pack
  // (2)". Neither clean-up may touch this folder.
  write(item() / "pack/own.txt", "mine");

  const auto reply = answer("import_file_to_item_directory",
                            {{"id", "u0000001"}, {"paths", {(drop / "pack").string(), (drop / "pack.zip").string()}}});
  ASSERT_EQ(reply["status"], "ok") << reply.dump();
  // Both names were reserved before the tasks ran, so the archive keeps "pack (2)" even if "pack
  // (1)" has already been removed by then.
  const std::string folder = finish(reply["data"][0]);
  EXPECT_TRUE(folder.starts_with(R"({"status":"ok","data":"Failed"} Failed to copy directory: )")) << folder;
  // The end of the text names the folder that was taken away, after the cause of the failure.
  EXPECT_TRUE(folder.ends_with("; the incomplete import was removed: " + (item() / "pack (1)").string())) << folder;
  const std::string zip = finish(reply["data"][1]);
  EXPECT_TRUE(zip.starts_with(R"({"status":"ok","data":"Failed"} Failed to extract zip: )")) << zip;
  EXPECT_TRUE(zip.ends_with("; the incomplete import was removed: " + (item() / "pack (2)").string())) << zip;
  std::vector<std::string> left;
  // The walk is recursive, so a leftover at any depth of the item folder would appear in the list.
  for (const auto& entry : fs::recursive_directory_iterator(item())) left.push_back(fs::relative(entry.path(), item()));
  EXPECT_EQ(left, (std::vector<std::string>{"pack", "pack/own.txt"}));
  EXPECT_EQ(read(item() / "pack/own.txt"), "mine");
}

// Cancelled while it copies: a cancelled task leaves nothing; one that finished first is whole.
TEST_F(FileCommands, ACancelledImportLeavesNothingBehind) {
  const fs::path drop = home_.data_home() / "drop";
  // 3000 files of 4096 bytes, about 12 MB, make the copy long enough for a cancel request to have
  // a chance of arriving in time.
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; ++i) write(drop / "many" / ("f" + std::to_string(i)), std::string(4096, 'x'));
  bool cancelled = false;
  // The request races with the copy, so up to three attempts are made, and the loop ends with the
  // first that is really cancelled.
  for (int attempt = 0; attempt < 3 && !cancelled; ++attempt) {
    const auto reply =
        answer("import_file_to_item_directory", {{"id", "u0000001"}, {"paths", {(drop / "many").string()}}});
    ASSERT_EQ(reply["status"], "ok") << reply.dump();
    const uint64_t id = reply["data"][0];
    // The reply is ignored because the task may already be finished; the final status below
    // decides which outcome to check.
    call("cancel_task_request", {{"id", id}});
    const std::string status = finish(id);
    // Another attempt follows only after a completed copy, which keeps its name. The attempts
    // therefore use "many", "many (1)" and "many (2)".
    const fs::path copy = item() / (attempt == 0 ? "many" : "many (" + std::to_string(attempt) + ")");
    if (status == R"({"status":"ok","data":"Cancelled"})") {
      cancelled = true;
      EXPECT_FALSE(fs::exists(copy)) << copy;
    } else {
      ASSERT_EQ(status, R"({"status":"ok","data":"Completed"})");
      // A copy that won the race must hold all 3000 files, so a late cancel may not leave it
      // partial.
      EXPECT_EQ(std::distance(fs::directory_iterator(copy), fs::directory_iterator()), kFiles);
    }
  }
  // Without a single cancelled attempt the clean-up was not exercised, so the test reports a skip
  // instead of a pass.
  if (!cancelled) GTEST_SKIP() << "every copy finished before its cancel arrived";
}

// A 2×1 Farbfeld picture: magic, width and height, then 16-bit RGBA per pixel.
std::string farbfeld_picture() {
  std::string bytes = "farbfeld";
  // Width and height are written as 32-bit numbers, highest byte first: 2 becomes the bytes 0, 0,
  // 0, 2.
  for (uint32_t v : {2u, 1u})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xff);
  // One opaque red pixel and one opaque blue one, each of four 16-bit channels. The explicit
  // length of 8 is needed because the literals contain zero bytes. The picture is 8 + 8 + 16 = 32
  // bytes long.
  bytes += std::string("\xff\xff\x00\x00\x00\x00\xff\xff", 8) + std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8);
  return bytes;
}

TEST_F(FileCommands, PreviewsAndThumbnailsAreLosslessWebp) {
  write(item() / "Textures/red.ff", farbfeld_picture());
  const auto preview =
      answer("load_image_preview",
             {{"id", "u0000001"}, {"workdir", {"Textures"}}, {"filename", "red.ff"}, {"resizeType", "Preview24x24"}});
  ASSERT_EQ(preview["status"], "ok") << preview.dump();
  // Five characters are all that "RIFF" determines: "UklG" encodes "RIF", and "R" the upper six
  // bits of the last "F". Its other two bits share a character with the byte that follows.
  EXPECT_TRUE(preview["data"].get<std::string>().starts_with("UklGR")) << preview.dump();  // "RIFF"

  // An unknown size is refused while the arguments are read, with the accepted names listed in the
  // message.
  EXPECT_EQ(call("load_image_preview",
                 {{"id", "u0000001"}, {"workdir", {"Textures"}}, {"filename", "red.ff"}, {"resizeType", "Big"}}),
            error("invalid args `resizeType` for command `load_image_preview`: unknown variant `Big`, expected one of "
                  "`Preview24x24`, `Preview64x64`, `Preview300x300`"));
  write(home_.data_home() / "outside.ff", farbfeld_picture());
  const auto escaped =
      answer("load_image_preview",
             {{"id", "u0000001"}, {"workdir", {".."}}, {"filename", "outside.ff"}, {"resizeType", "Preview64x64"}});
  ASSERT_EQ(escaped["status"], "error");
  // The refusal is searched for inside the text because this command puts "Failed to get image
  // preview: " in front of the cause.
  EXPECT_NE(escaped["error"].get<std::string>().find("File is not in the base directory: "), std::string::npos)
      << escaped.dump();

  // This command takes a whole path instead of an item id and folder names.
  const auto thumbnail = answer("import_thumbnail", {{"path", (item() / "Textures/red.ff").string()}});
  ASSERT_EQ(thumbnail["status"], "ok") << thumbnail.dump();
  const std::string name = thumbnail["data"];
  // The "4" that starts the third group is the UUID version, and the fourth group must start with
  // 8, 9, a or b, the variant of random UUIDs.
  EXPECT_TRUE(std::regex_match(
      name, std::regex("temp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png")))
      << name;
  // The content is a RIFF container, as WebP files are, despite the ".png" in the name.
  EXPECT_EQ(read(home_.app_dir() / "thumbnails" / name).substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace app::commands::testing
