#pragma once
// The native open dialog as the interface asks for it. The window answers with
// GtkFileChooserNative; serve mode with the answers a test posts to its control endpoint.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::dialogs {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenRequest {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
};

// Called once with the answer's JSON: a path, a list of paths, or null when cancelled.
using Answer = std::function<void(std::string json)>;

class DialogService {
 public:
  virtual ~DialogService() = default;
  virtual void open(OpenRequest request, Answer answer) = 0;
};

// Serve mode's dialogs: each posted answer settles the oldest waiting dialog, or the next one.
class ScriptedDialogs final : public DialogService {
 public:
  void open(OpenRequest request, Answer answer) override;
  void post_answer(std::string json);

 private:
  std::mutex mutex_;
  std::deque<std::string> answers_;
  std::deque<Answer> waiting_;
};

}  // namespace platform::dialogs
