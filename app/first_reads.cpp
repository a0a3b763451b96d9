/*
 * Dispatches a few commands ahead of time and matches each result with the later call that asks
 * for it. Either side may come first: a finished read parks its answer in the entry, an early call
 * parks its responder there, and whichever comes second settles the call. Settling compares the
 * database's write count with the one noted before the read and runs the command again if they
 * differ. The entries are shared between callers and read callbacks under one mutex.
 */
#include "app/first_reads.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "app/catalogue.h"
#include "app/command.h"
#include "database/sql/connection.h"
#include "logging/log.h"

namespace app {
namespace {

constexpr std::string_view kTarget = "quorvel_client_lib::first_reads";

struct Answer {
  bool ok = false;
  JsonText json;
};

struct Entry {
  FirstReads::Read read;
  // The database's committed writes before the read began: unchanged, nothing was written since.
  uint64_t writes = 0;
  // Set once a call has taken the entry. If that call's arguments differed, no responder waits,
  // and this tells the read's callback to drop its result.
  bool claimed = false;
  std::optional<Answer> answer;      // set when the read ended before its call came
  FirstReads::Respond waiting_call;  // set when the call came before the read ended
};

}  // namespace

// Owned jointly by FirstReads and the closures of running reads. `commands` is only a reference,
// so it must outlive those closures too. The mutex guards the list and each entry's claimed,
// answer and waiting_call; read and writes are fixed before the entry is listed, so settle reads
// them without the lock.
struct FirstReads::Shared {
  const CommandCollection& commands;
  AppHandle app;
  std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries;

  void run_afresh(const Read& read, Respond respond) const {
    if (!commands.dispatch_command(app, read.command, command::Payload{read.args, false}, std::move(respond)))
      logging::error(kTarget, "No command {} for a first read", read.command);
  }

  // The read's answer to its call, or the call run again when the answer may be out of date.
  void settle(const Entry& entry, Answer answer, Respond respond) const {
    // With 7 writes noted before the read, a commit during or after it makes the count 8 and the
    // answer is discarded.
    if (answer.ok && database::sql::committed_writes() == entry.writes) {
      logging::debug(kTarget, "Answered {} from the read made at start", entry.read.command);
      respond(true, std::move(answer.json));
      return;
    }
    logging::debug(kTarget, "Running {} again: {}", entry.read.command,
                   answer.ok ? "the database was written since the read at start" : "the read at start failed");
    run_afresh(entry.read, std::move(respond));
  }
};

FirstReads::FirstReads(const CommandCollection& commands, AppHandle app)
    : shared_(std::make_shared<Shared>(commands, std::move(app))) {}
FirstReads::~FirstReads() = default;

void FirstReads::start(const std::vector<Read>& reads) {
  for (const Read& read : reads) {
    auto entry = std::make_shared<Entry>();
    entry->read = read;
    // Taken before the dispatch: a count taken later could include a write the read did not see,
    // and a stale answer would pass as current.
    entry->writes = database::sql::committed_writes();
    {
      std::lock_guard lock(shared_->mutex);
      // Listed before the dispatch, so a call arriving while the read runs finds the entry and can
      // wait on it.
      shared_->entries.push_back(entry);
    }
    // Each part of the closure is owned, so the read may end after this object has gone.
    const bool started =
        shared_->commands.dispatch_command(shared_->app, read.command, command::Payload{read.args, false},
                                           [shared = shared_, entry](bool ok, JsonText json) {
                                             Respond waiting;
                                             {
                                               std::lock_guard lock(shared->mutex);
                                               if (!entry->waiting_call) {
                                                 if (!entry->claimed) entry->answer = Answer{ok, std::move(json)};
                                                 return;
                                               }
                                               // Moved out under the lock and used after it:
                                               // settling may respond or dispatch, and a responder
                                               // that came back into this object would deadlock on
                                               // the non-recursive mutex.
                                               waiting = std::move(entry->waiting_call);
                                             }
                                             if (waiting)
                                               shared->settle(*entry, Answer{ok, std::move(json)}, std::move(waiting));
                                           });
    if (!started) {
      logging::error(kTarget, "No command {} for a first read", read.command);
      std::lock_guard lock(shared_->mutex);
      // With the entry gone, a later call of this command gets false from answer and is run by its
      // caller.
      std::erase(shared_->entries, entry);
    }
  }
}

bool FirstReads::answer(std::string_view command, std::string_view args_json, Respond respond) {
  std::shared_ptr<Entry> entry;
  std::optional<Answer> answer;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = std::find_if(shared_->entries.begin(), shared_->entries.end(),
                           [&](const auto& e) { return e->read.command == command; });
    if (it == shared_->entries.end()) return false;
    entry = *it;
    shared_->entries.erase(it);
    entry->claimed = true;
    // Empty text counts as {}, which matches a read made with an empty object. Parsing does not
    // throw; bad JSON comes back as discarded and is refused below.
    const auto args = nlohmann::json::parse(args_json.empty() ? std::string_view("{}") : args_json, nullptr, false);
    // Parsed values are compared, so spacing and key order do not matter, but a missing key
    // differs from a null one.
    if (args.is_discarded() || args != entry->read.args) {
      entry->answer.reset();
      return false;
    }
    if (!entry->answer) {
      entry->waiting_call = std::move(respond);
      return true;
    }
    answer = std::move(entry->answer);
    // Moving from an optional leaves it engaged, so it is cleared explicitly.
    entry->answer.reset();
  }
  shared_->settle(*entry, std::move(*answer), std::move(respond));
  return true;
}

// A failed read counts as well, since its answer is stored with ok false.
bool FirstReads::holds_answer(std::string_view command) const {
  std::lock_guard lock(shared_->mutex);
  return std::ranges::any_of(shared_->entries,
                             [&](const auto& e) { return e->read.command == command && e->answer.has_value(); });
}

std::vector<FirstReads::Read> home_screen_reads() {
  // The nulls are spelled out because the page's arguments must compare equal: a call without
  // targetItems would not match the second read.
  const nlohmann::json no_filter = {{"text", nullptr},
                                    {"main_category", nullptr},
                                    {"sub_category", nullptr},
                                    {"tag", nullptr},
                                    {"age_restriction", nullptr}};
  return {
      {"get_all_items", nlohmann::json::object()},
      {"get_filtered_and_sorted_item_ids", {{"filter", no_filter}, {"sort", "ImportedAt"}, {"targetItems", nullptr}}},
  };
}

}  // namespace app
