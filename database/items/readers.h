#pragma once
// The read side of the library: rows of `registered_items` and the tables beside it turned into
// `Item` records, with each marketplace entry's whole `ZindoItem` attached.
//
// Lists of entries (the whole library, the entries a search selects) take one route: their rows and
// records are read in bulk into a compact form, and each entry is built from it, in storage reused
// entry after entry, and handed to the sink of whoever writes the answer. `get_items` collects the
// whole library entry by entry instead: the reference the bulk read answers as, and the reader that
// names a failure. The marketplace records are read in one batch (one query each for items, tags and
// variations) instead of one read per entry: the output and the error texts are those of reading
// them one entry at a time, in row order.
//
// Store functions: synchronous, they take a connection and never lock; the caller holds the
// `database` lock for the whole call (an `EntriesRead` is handed on after it, with no connection).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/text_buffer.h"
#include "database/zindo/store.h"
#include "model/items.h"

namespace database::sql {
class Connection;
class Cursor;
}  // namespace database::sql

namespace database::items {

// The whole library, newest registration first, collected entry by entry: one statement for the
// rows, then the marketplace batch read. Errors: "Failed to fetch items: " + the database error's
// text, or a marketplace read's text unchanged. It names the failure of the reads below.
core::Result<std::vector<model::items::Item>> get_items(sql::Connection& connection);

// One entry as a bulk read holds it: its texts where the read keeps them, its record and the parts
// that hold the record's lists. What `get_items` builds from the same rows is what
// `EntrySink::entry_view` builds from it. Valid during the sink's call only.
struct EntryView {
  std::string_view id;
  std::string_view display_name;
  std::string_view shop_name;
  // None when the entry has no thumbnail.
  std::optional<model::items::Thumbnail::Kind> thumbnail_kind;
  std::string_view thumbnail;
  // The marketplace record and the part holding its texts; none for a user entry, and for a
  // marketplace entry whose record cannot be read (built from its row alone).
  const zindo::RecordViews* record_texts = nullptr;
  const zindo::RecordView* record = nullptr;
  std::span<const zindo::TagLists> tags;
  std::span<const zindo::VariationLists> variations;
};

// Where the entries of a list go: in parts, each written on a thread of its own, each part a run of
// the list (or, for a sink that takes places, a run of the rows as the read holds them, each entry
// told its place in the list first). The entry handed over is built in storage reused for the next
// one, so it is valid during the call only; nothing is ever held for the whole list.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // False to stop: the list is then not whole, and the read says so.
  virtual bool entry(const model::items::Item& item) = 0;
  // An entry of a bulk read, as it holds it. By default it is built into an `Item` (in storage
  // reused entry after entry on the thread) and handed to `entry`; a sink that takes the views
  // as they are copies its texts once instead of twice.
  virtual bool entry_view(const EntryView& view);
  // Where the entry handed on next stands in the list, told just before it when the list's sink
  // takes its entries out of order (`ListSink::takes_places`).
  virtual void place(std::size_t position) { (void)position; }
};
class ListSink {
 public:
  virtual ~ListSink() = default;
  // Once, before any entry, on the caller's thread: the list comes in `parts` parts (at least one).
  virtual void begin(std::size_t parts) = 0;
  // Part k's sink, asked for once on the thread that fills it: `entries` entries, whose records hold
  // about `bytes` bytes of values in all.
  virtual EntrySink& part(std::size_t k, std::size_t entries, std::size_t bytes) = 0;
  // True when the sink puts each entry in its place itself, told it before the entry: a read held
  // in another order than the list's (a search's) then hands its entries on in the order it holds
  // them, so that each part reads the rows and records in turn instead of all over the read.
  virtual bool takes_places() const { return false; }
  // Instead of `begin` when the entries come so: `entries` in all.
  virtual void begin_placed(std::size_t parts, std::size_t entries) {
    (void)entries;
    begin(parts);
  }
};

// One entry's row as a bulk read keeps it: its texts one after another from `at` in the read's text
// (id, display name, thumbnail URL, thumbnail file, shop name; -1 for NULL).
struct EntryRow {
  uint32_t at = 0;
  std::array<int32_t, 5> sizes{};
  std::optional<int64_t> zindo_item_id;
};

// The rows of the entries a search selects, as the filter read them beside its ids: in storage
// order, `order` naming the row of each of the filter's ids in turn. The entries' read then need
// not look the rows up again.
struct EntryRows {
  core::TextBuffer text;
  std::vector<EntryRow> rows;
  std::vector<uint32_t> order;
  // The marketplace records the rows name, in parts (each readied for its lookups); none read
  // when empty.
  std::vector<zindo::RecordViews> records;
};

// The six columns of an entry's row, as the all-items statement and the filter select them: id,
// marketplace id, display name, thumbnail URL, thumbnail file, shop name, under the filter's names
// of the tables (REG_ITM, ZND_ITM, USER_ITM_INFO, OVRW_ZND_ITM, SHOP).
#define ENTRY_ROW_COLUMNS                                                                                       \
  "REG_ITM.id, REG_ITM.zindo_item_id, COALESCE(USER_ITM_INFO.name, OVRW_ZND_ITM.name), ZND_ITM.thumbnail_url, " \
  "USER_ITM_INFO.thumbnail_filename, COALESCE(USER_ITM_INFO.shop_name, SHOP.name)"
// Whether an entry's record is whole (stored, with its shop and categories, as the records
// statement's joins need them), then its twelve columns, under the filter's names of the tables.
#define ENTRY_RECORD_COLUMNS                                                                                \
  "ZND_ITM.id IS NOT NULL AND SHOP.subdomain IS NOT NULL AND SUB_CAT.id IS NOT NULL AND PAR_CAT.id IS NOT " \
  "NULL, " ZINDO_RECORD_COLUMNS
// Appends the row `cursor` is on (the six columns from `first` on) to `text` and `rows`; false when
// a value is of another type than the row takes or the text outgrows its offsets (what was read is
// then not to be used).
bool append_entry_row(const sql::Cursor& cursor, int first, core::TextBuffer& text, std::vector<EntryRow>& rows);
// The same for the six values given (in the order of ENTRY_ROW_COLUMNS), wherever they were read.
inline constexpr std::size_t kEntryRowColumns = 6;
bool append_entry_row(std::span<const sql::ValueRef, kEntryRowColumns> values, core::TextBuffer& text,
                      std::vector<EntryRow>& rows);
// Appends the rows of a part read on its own (their texts in `part_text`) after `rows`, their texts
// after `text`; false, with nothing appended, when the text would outgrow the rows' offsets.
bool append_part_rows(core::TextBuffer& text, std::vector<EntryRow>& rows, std::string_view part_text,
                      std::span<const EntryRow> part_rows);

// A read of library entries, held (compactly, as rows and records side by side) until the entries
// are handed on, which needs no connection: after the database lock is let go.
class EntriesRead {
 public:
  struct Held;
  EntriesRead();
  explicit EntriesRead(std::unique_ptr<Held> held);
  // Entries already built (the collected read's), handed on as they are.
  explicit EntriesRead(std::vector<model::items::Item> items);
  EntriesRead(EntriesRead&&) noexcept;
  EntriesRead& operator=(EntriesRead&&) noexcept;
  ~EntriesRead();

  std::size_t size() const;
  // True when the entries were built already (the collected read's), not read in bulk.
  bool collected() const { return !held_; }
  // Hands every entry in order to `sink` (in the order the read holds them, each told its place,
  // when the sink takes places); false when a part's sink stopped. What was read is let go as it is
  // handed on.
  bool hand_on(ListSink& sink) &&;

 private:
  std::unique_ptr<Held> held_;
  std::vector<model::items::Item> items_;
};

// The whole library in `get_items`' order: the rows read in parts of their storage order and the
// marketplace tables scanned, several at once (each on a connection of its own) when the database
// is a plain file and no transaction is open. When a scan meets what it cannot read (in any record,
// even one no entry names), `get_items` reads instead, and names the failure.
core::Result<EntriesRead> read_library(sql::Connection& connection);

// The entries with the given ids in that order, each as `get_items` builds it (an id that names no
// entry is left out, an id met again is its entry again). With `whole`, the library's tables are
// scanned whole (cheaper when most of it is asked for); otherwise only the rows and records the ids
// name are read. None when any read fails (the failure is `get_items`' to name). `beside` runs
// while the records are read, on a connection of its own when they have theirs, else after them.
// With `rows` (what the filter read for these ids), the rows and records are taken from it instead.
std::optional<EntriesRead> read_entries(sql::Connection& connection, const std::vector<std::string>& item_ids,
                                        bool whole, const std::function<void(sql::Connection&)>& beside = {},
                                        EntryRows* rows = nullptr);

// The lowest and highest rowid of the library's entries, which its parts are cut along; an empty
// range when it has none, nothing when they cannot be read.
std::optional<std::optional<zindo::IdRange>> entry_rowids(sql::Connection& connection);

// [low, high] cut into at most `count` ranges of about the same width, ascending, none empty, so
// that the parts of a table can be read at once.
std::vector<zindo::IdRange> cut_ids(int64_t low, int64_t high, std::size_t count);

// One entry by id; none when no entry has that id or when it is a marketplace entry whose
// marketplace record cannot be read (a missing row). Errors: "Failed to fetch item: " + the
// database error's text, or the marketplace read's text unchanged.
core::Result<std::optional<model::items::Item>> get_item(sql::Connection& connection, std::string_view item_id);

// The entries with the given ids (the items-by-ids reader of list contents): one query
// ("WHERE A.id IN (...)", one bound value per id), each row built as `get_item` builds it (display
// name: the name override, else the user entry's name; a marketplace row whose record is missing is
// left out), answered in the order of `item_ids`. Ids that name no entry are left out. Errors:
// "Failed to fetch items: " + the database error's text, or a marketplace read's text unchanged.
core::Result<std::vector<model::items::Item>> get_items_by_ids(sql::Connection& connection,
                                                               const std::vector<std::string>& item_ids);

}  // namespace database::items
