#pragma once
// One command of the catalogue: its name, how a call is started, and its description for the
// interface's typed bindings. `make_command<&body>(name, params...)` derives both from one list
// of parameters in declaration order:
//   State<T>{"taskContainer"}  a managed object, found by type; the body gets T&
//   Arg<T>{"item_id"}          an argument, read from the payload under "itemId"; the body gets T
//   Handle{}                   the application handle; the body gets const AppHandle&
// The body is a coroutine answering std::expected<R, E>; R = void answers null.
//
// Heavy: include this only where commands are built (app/catalogue/, tests, benchmarks).
#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/json_text.h"
#include "core/result.h"
#include "model/command_args.h"
#include "model/describe.h"
#include "model/types.h"
#include "runtime/spawn.h"

namespace app::command {

template <class T>
struct State {
  std::string_view key;
};
template <class T>
struct Arg {
  std::string_view name;  // snake_case; the payload key is its camelCase form
};
struct Handle {};

// A call as the transport delivers it.
struct Payload {
  nlohmann::json json;  // the arguments (any JSON value)
  bool bytes = false;   // the call carried raw bytes instead of JSON
};
// Settles a call: ok with the result's JSON text, or the JSON value it is rejected with.
using Responder = std::function<void(bool ok, JsonText json)>;

struct CommandDescription {
  std::string name;
  std::vector<std::pair<std::string, model::types::Shape>> arguments;  // snake_case names
  model::types::Shape result;
  model::types::Shape error;
};

struct Command {
  std::string_view name;
  std::function<void(const AppHandle&, Payload, Responder)> start;
  std::function<CommandDescription(model::types::TypeCollection&)> describe;
};

std::string camel_case(std::string_view snake);
std::string json_string(std::string_view text);
std::string state_missing_text(std::string_view key, std::string_view command);

namespace detail {

template <class X>
struct ExpectedParts;
template <class R, class E>
struct ExpectedParts<boost::asio::awaitable<std::expected<R, E>>> {
  using result = R;
  using error = E;
};

template <class P>
struct Slot;
template <class T>
struct Slot<State<T>> {
  using stored = std::shared_ptr<T>;
  static T& pass(stored& v) { return *v; }
};
template <class T>
struct Slot<Arg<T>> {
  using stored = T;
  static T pass(stored& v) { return std::move(v); }
};
template <>
struct Slot<Handle> {
  using stored = AppHandle;
  static const AppHandle& pass(stored& v) { return v; }
};

template <class T>
void take(App& app, const AppHandle&, const model::command_args::CallArgs& call, const State<T>& p,
          std::optional<std::shared_ptr<T>>& out, std::optional<std::string>& failure) {
  if (failure) return;
  if (auto object = app.state().get<T>())
    out = std::move(object);
  else
    failure = state_missing_text(p.key, call.command);
}
template <class T>
void take(App&, const AppHandle&, const model::command_args::CallArgs& call, const Arg<T>& p, std::optional<T>& out,
          std::optional<std::string>& failure) {
  if (failure) return;
  auto value = model::command_args::read_argument<T>(call, camel_case(p.name));
  if (value)
    out = std::move(*value);
  else
    failure = std::move(value.error());
}
inline void take(App&, const AppHandle& handle, const model::command_args::CallArgs&, const Handle&,
                 std::optional<AppHandle>& out, std::optional<std::string>&) {
  out = handle;
}

// Settles the call exactly once; a task that ends without an answer (abort, crash) still answers.
class Settle {
 public:
  Settle(std::string_view command, Responder respond) : command_(command), respond_(std::move(respond)) {}
  Settle(const Settle&) = delete;
  Settle& operator=(const Settle&) = delete;
  ~Settle() {
    if (respond_) respond_(false, json_string(fmt::format("Command {} ended without an answer", command_)));
  }
  void operator()(bool ok, JsonText json) {
    auto respond = std::move(respond_);
    respond_ = nullptr;
    respond(ok, std::move(json));
  }

 private:
  std::string_view command_;
  Responder respond_;
};

// The result's JSON text: one that was written already (in parts, possibly) is taken as it is.
template <class R>
core::Result<JsonText> result_json(R& result) {
  if constexpr (requires { result.take_json(); }) {
    return result.take_json();
  } else {
    auto text = model::describe::to_json(result);
    if (!text) return core::fail(std::move(text.error()));
    return JsonText(std::move(*text));
  }
}

template <class E>
std::string error_json(const E& error) {
  if constexpr (std::is_same_v<E, std::string>) {
    return json_string(error);
  } else {
    auto text = model::describe::to_json(error);
    return text ? *text : json_string("JSON error: " + text.error());
  }
}

template <auto Body, class... Ps>
boost::asio::awaitable<void> run(AppHandle app, std::string_view name, std::tuple<Ps...> params, Payload payload,
                                 Responder respond) {
  using Parts = ExpectedParts<
      std::invoke_result_t<decltype(Body), decltype(Slot<Ps>::pass(std::declval<typename Slot<Ps>::stored&>()))...>>;
  Settle settle(name, std::move(respond));
  const auto call = payload.bytes ? model::command_args::CallArgs::bytes(name)
                                  : model::command_args::CallArgs::json(name, payload.json);
  std::tuple<std::optional<typename Slot<Ps>::stored>...> values;
  std::optional<std::string> failure;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (take(*app, app, call, std::get<I>(params), std::get<I>(values), failure), ...);
  }(std::index_sequence_for<Ps...>{});
  if (failure) {
    settle(false, json_string(*failure));
    co_return;
  }
  auto result = co_await [&]<std::size_t... I>(std::index_sequence<I...>) {
    return Body(Slot<Ps>::pass(*std::get<I>(values))...);
  }(std::index_sequence_for<Ps...>{});
  if (!result) {
    settle(false, error_json(result.error()));
    co_return;
  }
  if constexpr (std::is_void_v<typename Parts::result>) {
    settle(true, "null");
  } else {
    auto text = result_json(*result);
    if (text)
      settle(true, std::move(*text));
    else
      settle(false, json_string("JSON error: " + text.error()));
  }
}

template <class V>
model::types::Shape shape(model::types::TypeCollection& c) {
  if constexpr (std::is_void_v<V>)
    return model::types::Shape::tuple({});
  else
    return model::describe::shape_of<V>(c);
}

template <class P>
void describe_param(model::types::TypeCollection& c, const P& p, CommandDescription& out) {
  if constexpr (requires { typename Slot<P>::stored; } && std::is_same_v<P, Arg<typename Slot<P>::stored>>) {
    out.arguments.emplace_back(std::string(p.name), shape<typename Slot<P>::stored>(c));
  }
}

}  // namespace detail

template <auto Body, class... Ps>
Command make_command(std::string_view name, Ps... params) {
  using Parts = detail::ExpectedParts<std::invoke_result_t<
      decltype(Body), decltype(detail::Slot<Ps>::pass(std::declval<typename detail::Slot<Ps>::stored&>()))...>>;
  std::tuple<Ps...> list(params...);
  Command command;
  command.name = name;
  command.start = [name, list](const AppHandle& app, Payload payload, Responder respond) {
    runtime::spawn_detached(app->runtime(),
                            detail::run<Body, Ps...>(app, name, list, std::move(payload), std::move(respond)));
  };
  command.describe = [name, list](model::types::TypeCollection& c) {
    CommandDescription d;
    d.name = std::string(name);
    std::apply([&](const auto&... p) { (detail::describe_param(c, p, d), ...); }, list);
    d.result = detail::shape<typename Parts::result>(c);
    d.error = detail::shape<typename Parts::error>(c);
    return d;
  };
  return command;
}

}  // namespace app::command
