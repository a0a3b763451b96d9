#pragma once
// The per-connection cache of prepared statements, least recently used first out.
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3_stmt;

namespace database::sql::detail {

struct CacheEntry {
  std::string sql;
  sqlite3_stmt* stmt = nullptr;
  bool in_use = false;
};

class StatementCache {
 public:
  explicit StatementCache(size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  // The entry for exactly this text, marked most recently used; null when absent.
  CacheEntry* find(std::string_view sql);
  // Takes ownership of the statement; may finalize the least recently used idle entries.
  CacheEntry* insert(std::string sql, sqlite3_stmt* stmt);
  void clear();
  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  void evict();

  size_t capacity_;
  std::list<CacheEntry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<CacheEntry>::iterator> index_;
};

}  // namespace database::sql::detail
