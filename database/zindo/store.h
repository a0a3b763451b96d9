#pragma once
// The marketplace record store: writing a marketplace item with its shop, category, tags and
// variations, reading it back as the user sees it (overrides applied), refreshing it from fresh
// marketplace data, and deleting it.
//
// Every function is synchronous and runs its statements one after another on the connection it is
// given. Nothing here locks, begins, commits, rolls back or logs. Insertion and refresh expect the
// caller's open transaction (pass `transaction.connection()`) and leave their partial writes in it
// on failure, so the caller must drop the transaction without committing. Readers run on a plain
// connection under the caller's `database` lock.
//
// Errors are the store's own phrase followed by the SQL layer's text, e.g.
// "Failed to insert zindo item: error returned from database: (code: 787) FOREIGN KEY constraint failed".
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/text_buffer.h"
#include "database/sql/connection.h"
#include "database/sql/statement.h"
#include "model/zindo.h"

namespace database::zindo {

// ---- Insertion ----------------------------------------------------------------------------------

// Writes the whole record: shop, category, item row, tags (skipped when empty), variations. Adds rows
// only; an existing shop, item or variation row is left as it is (the item's tag relations are the
// one thing replaced, and only when the record has tags).
core::Result<void> insert_zindo_item(sql::Connection& connection, const model::zindo::ZindoItem& item);

// The record with its library entry (marketplace_item_id), for a purchase or a marketplace item the
// user adds: "Failed to create zindo item: …" or "Failed to create item: Failed to insert item: …".
// A library entry already stored is kept.
core::Result<void> insert_zindo_item_with_entry(sql::Connection& connection, const model::zindo::ZindoItem& item);

// "Failed to insert shop: "
core::Result<void> insert_zindo_shop(sql::Connection& connection, const model::zindo::ZindoShop& shop);
// Makes sure a sub category with the record's sub category name is stored, adding it (and its parent
// when no parent of that name is stored) otherwise; a row already under the record's id takes the
// fresh name and parent. The result is the id of the stored sub category the item row is to name.
// "Failed to check sub category existence: ", "Failed to get parent category: ",
// "Failed to insert parent category: ", "Failed to insert sub category: "
core::Result<int64_t> ensure_zindo_category(sql::Connection& connection, const model::zindo::ZindoCategory& category);
// Adds the tag names and makes them the item's only tag relations. `tags` must not be empty.
// "Failed to insert zindo tags: ", "Failed to delete zindo item tag relations: ",
// "Failed to insert zindo item tag relations: "
core::Result<void> store_zindo_item_tags(sql::Connection& connection, int64_t item_id,
                                         const std::vector<std::string>& tags);
// "Failed to insert zindo item variation: "
core::Result<void> insert_zindo_item_variation(sql::Connection& connection,
                                               const model::zindo::ZindoVariation& variation, int64_t item_id);

// The stored form of `published_at`: RFC 3339 in the date-time's own (local) offset as +hh:mm, with
// a fraction of 3, 6 or 9 digits only when the sub-second part is not zero.
std::string published_at_text(const core::DateTime& published_at);

// ---- Reading ------------------------------------------------------------------------------------

// The stored record with the user's name, description and adult overrides applied, tags in byte
// order of their names, variations in ascending id. None when the item (or its shop or a category
// row) is not stored. Three statements; one when absent or when published_at does not parse.
// "Failed to fetch zindo item: ", "Failed to parse published_at: ", "Failed to fetch zindo item tags: ",
// "Failed to fetch zindo item variations: "
core::Result<std::optional<model::zindo::ZindoItem>> get_zindo_item(sql::Connection& connection, int64_t item_id);

// The same record with the marketplace's own name, description and adult flag, the user's
// overrides left out: what a refresh compares fresh marketplace data with. Same texts.
core::Result<std::optional<model::zindo::ZindoItem>> get_marketplace_zindo_item(sql::Connection& connection,
                                                                                int64_t item_id);

// The same records for many items in three statements whatever their number (one for the items,
// one for their tags, one for their variations). Ids that are not stored are missing from the map;
// an empty span runs nothing. Failures carry the texts of `get_zindo_item`; when several records
// have an unreadable published_at, the text is that of the first of them in `item_ids` order.
core::Result<std::unordered_map<int64_t, model::zindo::ZindoItem>> get_zindo_items(sql::Connection& connection,
                                                                                   std::span<const int64_t> item_ids);

// ---- Records read in bulk, held compactly -------------------------------------------------------
// For reading many records at once (the whole library, or the entries a search selects): each
// table is scanned (whole, in ranges of ids, or for the ids of a list), which costs a fraction of
// reading the records one by one. The scans share nothing and may run at once, each on a connection
// of its own. They hold the values `get_zindo_items` answers, texts side by side in one buffer
// rather than a heap block each, so that a large library is quick to read and to let go; a record
// is built from them (`RecordViews::build`) where it is used. Each scan answers false when a
// statement fails or a row holds a value of another type than the record takes (or an unreadable
// published_at), whatever item it belongs to: the caller then reads through `get_zindo_items`,
// which names the failure.

// Marketplace ids from `first` to `last`, both included.
struct IdRange {
  int64_t first = 0;
  int64_t last = 0;
};

// Which rows a scan reads: every one, those of a range of ids, or those of the marketplace ids of a
// JSON array of integers (`ids`). For the variations, a range is one of the variations' own ids;
// they have no index on their item, so those of given items (`items`, ascending) are picked from a
// pass over the range (or the table) as it is read, which costs less than SQLite's test of each
// row against the list.
struct Scope {
  std::optional<IdRange> range;
  std::optional<std::string> ids;
  std::span<const int64_t> items;
};

// A text in a buffer beside the records; `size` -1 for NULL.
struct TextSpan {
  uint32_t at = 0;
  int32_t size = -1;
};
// The text `span` names in `text`; empty for NULL.
inline std::string_view text_at(std::string_view text, TextSpan span) {
  return span.size < 0 ? std::string_view() : text.substr(span.at, static_cast<std::size_t>(span.size));
}

// Where each id of a list stands, found in one probe: the entries of a read look their records and
// lists up in their own order, and a search of the list misses the cache at nearly every step.
class IdIndex {
 public:
  // Indexes the `count` distinct ids `id_at(0)` … `id_at(count - 1)`.
  template <class IdAt>
  void build(std::size_t count, IdAt id_at) {
    slots_.clear();
    if (count == 0 || count >= kEmpty) return;
    std::size_t size = 16;
    shift_ = 60;
    while (size < count + count / 2) {
      size *= 2;
      --shift_;
    }
    slots_.assign(size, kEmpty);
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = slot_of(id_at(i));
      while (slots_[at] != kEmpty) at = (at + 1) & (size - 1);
      slots_[at] = static_cast<uint32_t>(i);
    }
  }
  // The position of `id` among the indexed ids, none when it is not one of them.
  template <class IdAt>
  std::optional<std::size_t> find(int64_t id, IdAt id_at) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t at = slot_of(id);; at = (at + 1) & (slots_.size() - 1)) {
      const uint32_t position = slots_[at];
      if (position == kEmpty) return std::nullopt;
      if (id_at(position) == id) return position;
    }
  }
  bool empty() const { return slots_.empty(); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  std::size_t slot_of(int64_t id) const {
    return static_cast<std::size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  std::vector<uint32_t> slots_;
  int shift_ = 60;
};

// Where a run of lookups in one part last found its id. The entries of a read ask for ids in about
// the order the part holds them, and the one after the last found is tried before the index.
struct Finger {
  std::size_t next = 0;
};
// Part `k`'s finger among `fingers` (one a part, or none at all).
inline Finger* finger_at(std::span<Finger> fingers, std::size_t k) {
  return k < fingers.size() ? &fingers[k] : nullptr;
}

// By marketplace id, the names of each item's stored tags (a relation to a tag not stored is left
// out), in byte order.
struct TagLists {
  struct List {
    int64_t id = 0;
    uint32_t first = 0;  // into `names`
    uint32_t count = 0;
  };
  core::TextBuffer text;
  std::vector<TextSpan> names;
  std::vector<List> by_id;  // ascending id, one list per id
  IdIndex index;            // of by_id

  // The names of `id`'s tags; empty when it has none.
  std::span<const TextSpan> find(int64_t id, Finger* finger = nullptr) const;
};
bool scan_tag_lists(sql::Connection& connection, TagLists& out, const Scope& scope = {});

// By marketplace id, each item's variations in ascending id. With a range of variation ids, an
// item's list may be cut between the parts of the whole (see RecordViews::build).
struct VariationLists {
  struct Variation {
    int64_t id = 0;
    TextSpan name;
    std::optional<int64_t> order_id;
  };
  struct List {
    int64_t id = 0;
    uint32_t first = 0;  // into `variations`
    uint32_t count = 0;
  };
  core::TextBuffer text;
  std::vector<Variation> variations;
  std::vector<List> by_id;  // ascending id, one list per id
  IdIndex index;            // of by_id

  std::span<const Variation> find(int64_t id, Finger* finger = nullptr) const;
};
bool scan_variation_lists(sql::Connection& connection, VariationLists& out, const Scope& scope = {});

// One record without its lists, its texts in `RecordViews::text`.
struct RecordView {
  int64_t id = 0;
  TextSpan name;
  TextSpan shop_subdomain;
  TextSpan thumbnail_url;
  TextSpan description;
  TextSpan shop_name;
  TextSpan shop_thumbnail_url;
  TextSpan sub_category_name;
  TextSpan parent_category;
  int64_t sub_category_id = 0;
  bool adult = false;
  core::DateTime published_at;
};
struct RecordViews {
  core::TextBuffer text;
  std::vector<RecordView> by_id;  // ascending id
  IdIndex index;                  // of by_id

  const RecordView* find(int64_t id, Finger* finger = nullptr) const;
  std::string_view at(TextSpan span) const { return text_at(text, span); }
  // Fills `out` with the whole record, reusing the storage it already has: its lists are what the
  // parts hold for its id, in their order.
  void build(const RecordView& record, std::span<const TagLists> tags, std::span<const VariationLists> variations,
             model::zindo::ZindoItem& out) const;
};

// The lists of the record `id` as the parts hold them, in their order (what `RecordViews::build`
// gives the record): `f(name)` for each tag, `f(variation, name)` for each variation, its name none
// for NULL. With `fingers`, one a part, each part's lookup starts from its finger.
template <class F>
void for_each_tag(std::span<const TagLists> tags, int64_t id, F&& f, std::span<Finger> fingers = {}) {
  for (std::size_t k = 0; k < tags.size(); ++k)
    for (const TextSpan name : tags[k].find(id, finger_at(fingers, k))) f(text_at(tags[k].text, name));
}
template <class F>
void for_each_variation(std::span<const VariationLists> variations, int64_t id, F&& f, std::span<Finger> fingers = {}) {
  for (std::size_t k = 0; k < variations.size(); ++k) {
    const VariationLists& part = variations[k];
    for (const VariationLists::Variation& variation : part.find(id, finger_at(fingers, k))) {
      f(variation,
        variation.name.size < 0 ? std::nullopt : std::optional<std::string_view>(text_at(part.text, variation.name)));
    }
  }
}
bool scan_records(sql::Connection& connection, RecordViews& out, const Scope& scope = {});
// The twelve columns of a record as the records statements select them (id, name, shop subdomain,
// thumbnail URL, description, adult, published_at, shop name, shop thumbnail URL, sub category id
// and name, parent category name; the user's overrides win where they are set), under the names
// ZND_ITM (zindo_items), OVRW_ZND_ITM (overwritten_zindo_items), SHOP, SUB_CAT and PAR_CAT.
#define ZINDO_RECORD_COLUMNS                                                                               \
  "ZND_ITM.id, COALESCE(OVRW_ZND_ITM.name, ZND_ITM.name), ZND_ITM.shop_subdomain, ZND_ITM.thumbnail_url, " \
  "COALESCE(OVRW_ZND_ITM.description, ZND_ITM.description), COALESCE(OVRW_ZND_ITM.adult, ZND_ITM.adult), " \
  "ZND_ITM.published_at, SHOP.name, SHOP.thumbnail_url, SUB_CAT.id, SUB_CAT.name, PAR_CAT.name"
// The record of the row `row` is on, its twelve columns (ZINDO_RECORD_COLUMNS) from `first` on,
// added to `out`; false when a value is of another type than the record takes or
// its date does not parse (what was read is then not to be used).
bool append_record(const sql::Cursor& row, int first, RecordViews& out);
// The same for the twelve values given (in the order of ZINDO_RECORD_COLUMNS), wherever they were read.
inline constexpr std::size_t kRecordColumns = 12;
bool append_record(std::span<const sql::ValueRef, kRecordColumns> values, RecordViews& out);
// Readies records added one by one for their lookups (in id order, each once).
void finish_records(RecordViews& out);

// The item's variations, ascending id. "Failed to fetch zindo item variations: "
core::Result<std::vector<model::zindo::ZindoVariation>> get_zindo_item_variations(sql::Connection& connection,
                                                                                  int64_t item_id);

// The item that owns the variation, with all its variations; none when the variation is not stored.
// "Failed to fetch zindo item by variation id: ", or the text of `get_zindo_item` unchanged.
core::Result<std::optional<model::zindo::ZindoItem>> find_zindo_item_by_variation_id(sql::Connection& connection,
                                                                                     int64_t variation_id);

// Steps a prepared (and bound) statement to its end and collects its column named "name", one
// entry per row in row order (NULL reads as the empty text). Fails with the SQL layer's text when a
// step fails, the column is missing, or a value is not text.
core::Result<std::vector<std::string>> map_tag_name_rows(sql::Statement& rows);

// ---- Refresh ------------------------------------------------------------------------------------

// Rewrites the stored record from fresh marketplace data: shop name and thumbnail, category, the
// item row (name, thumbnail, sub category, description, adult; never shop or published_at), the tag
// relations (exactly the fresh tags afterwards), variation names of stored variations, and deletes
// stored variations the fresh data no longer lists. Never inserts an item, shop or variation; the
// user's overrides are not touched. A sub category the store has not seen under a stored parent is
// inserted under that parent; a fresh name that another stored sub category bears puts the item in
// that one, so a category the marketplace renamed or renumbered never makes a refresh fail.
// "Failed to update zindo shop: ", "Failed to check parent category existence: ",
// "Failed to get parent category id: ", "Failed to update zindo category: ", "Failed to update zindo item: ",
// "Failed to fetch outdated variation ids: ", "Failed to update zindo item variation: ",
// "Failed to delete outdated variation: ", and the texts of `ensure_zindo_category` and
// `store_zindo_item_tags`.
core::Result<void> update_zindo_item(sql::Connection& connection, const model::zindo::ZindoItem& item);

// The stored ids that are not among the refreshed ids, in stored order (filters `stored` in place).
std::vector<int64_t> find_outdated_variation_ids(std::vector<int64_t> stored, std::span<const int64_t> refreshed);

// ---- Deletion -----------------------------------------------------------------------------------

// "DELETE FROM zindo_items WHERE id = $1": succeeds whether or not a row matched. Tag relations,
// variations, update history, overrides and library entries of the item go by the schema's
// cascades; shops, categories and tag names stay. "Failed to delete zindo item: "
core::Result<void> delete_zindo_item(sql::Connection& connection, int64_t item_id);

}  // namespace database::zindo
