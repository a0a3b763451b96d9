#pragma once
// The interface's first reads of the library, made while the window's web process is still
// starting (it is idle for about a second then): the page's first call of such a command with the
// same arguments is answered from that read, as long as nothing has been written to the database
// since the read began. Otherwise the call runs as every other call does, so no answer is ever
// older than the last write.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/json_text.h"

namespace app {

class CommandCollection;

class FirstReads {
 public:
  using Respond = std::function<void(bool ok, JsonText json)>;
  struct Read {
    std::string command;
    nlohmann::json args;
  };

  // `commands` outlives this.
  FirstReads(const CommandCollection& commands, AppHandle app);
  ~FirstReads();
  FirstReads(const FirstReads&) = delete;
  FirstReads& operator=(const FirstReads&) = delete;

  // Starts every read at once; from any thread, once set-up has placed the database.
  void start(const std::vector<Read>& reads);

  // True when the call belongs to a started read: it is answered from the read (once the read has
  // ended), or afresh after a write or a failed read. The first call of a read's command takes it
  // whatever its arguments, so a read is handed out at most once and never held past that call;
  // false for a call with other arguments, which the caller runs itself.
  bool answer(std::string_view command, std::string_view args_json, Respond respond);

  // True while the read of `command` has ended and waits for its call.
  bool holds_answer(std::string_view command) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// What the home screen asks first: the whole library, and its ids in the default order.
std::vector<FirstReads::Read> home_screen_reads();

}  // namespace app
