#include "platform/window.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/own_environment.h"
#include "logging/log.h"
#include "logging/url_text.h"
#include "platform/app_origin.h"
#include "platform/ipc.h"
#include "platform/opener.h"
#include "platform/window_state.h"

// A GInputStream over a local-file answer (one range, several, or the whole file), read with
// pread on GIO's worker threads, so a large file is never held in memory.
struct QuorvelBodyStream {
  GInputStream parent;
  platform::local_files::BodyReader* reader;
};
struct QuorvelBodyStreamClass {
  GInputStreamClass parent_class;
};
G_DEFINE_TYPE(QuorvelBodyStream, quorvel_body_stream, G_TYPE_INPUT_STREAM)

static gssize quorvel_body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<QuorvelBodyStream*>(stream);
  const long long n = self->reader->read(static_cast<char*>(buffer), count);
  if (n < 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file can no longer be read");
    return -1;
  }
  return static_cast<gssize>(n);
}

static void quorvel_body_stream_finalize(GObject* object) {
  delete reinterpret_cast<QuorvelBodyStream*>(object)->reader;
  G_OBJECT_CLASS(quorvel_body_stream_parent_class)->finalize(object);
}

static void quorvel_body_stream_class_init(QuorvelBodyStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = quorvel_body_stream_read;
  G_OBJECT_CLASS(klass)->finalize = quorvel_body_stream_finalize;
}

static void quorvel_body_stream_init(QuorvelBodyStream* self) { self->reader = nullptr; }

namespace platform::window {
namespace {

constexpr std::string_view kTarget = "platform::window";

// Installed at document start in the main frame of our own pages: events that arrive before the
// interface has registered its handler are queued, then handed over in order.
constexpr const char* kEventScript = R"JS((function () {
  if (window.__quorvelEvent) return;
  var queue = [];
  var handler = null;
  window.__quorvelEvent = function (name, payload) {
    if (handler) handler(name, payload);
    else queue.push([name, payload]);
  };
  window.__quorvelSetEventHandler = function (fn) {
    handler = fn;
    while (handler && queue.length) { var e = queue.shift(); handler(e[0], e[1]); }
  };
})();)JS";

// Test control: checks from inside the page that a command and a framework call round-trip, and
// that a refused call is refused; then waits for an event the native side sends.
constexpr const char* kSelfCheckCalls = R"JS(
const bridge = window.webkit.messageHandlers.quorvel;
const call = async (message) => JSON.parse(await bridge.postMessage(message));
const version = await call({command: "plugin:app|version", args: {}});
const task = await call({command: "get_task_status", args: {id: 4242}});
const refused = await call({command: "plugin:window|set_title", args: {title: "x"}});
window.__quorvelSelfCheckEvent = new Promise(function (resolve) {
  const previous = window.__quorvelEvent;
  window.__quorvelEvent = function (name, payload) {
    if (name === "quorvel-self-check") { window.__quorvelEvent = previous; resolve({name: name, payload: payload}); }
    else previous(name, payload);
  };
  setTimeout(function () { resolve(null); }, 20000);
});
return JSON.stringify({version: version, task: task, refused: refused});
)JS";
// Also waits until the page has drawn something, so that a screenshot shows the interface.
constexpr const char* kSelfCheckEvent = R"JS(
const event = await window.__quorvelSelfCheckEvent;
let rendered = false;
for (let i = 0; i < 200 && !rendered; ++i) {
  rendered = document.body !== null && document.body.innerText.trim().length > 0;
  if (!rendered) await new Promise(function (r) { setTimeout(r, 50); });
}
await new Promise(function (r) { requestAnimationFrame(function () { requestAnimationFrame(r); }); });
return JSON.stringify(event) + " rendered=" + rendered;
)JS";

std::string origin_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return "null";
  const auto path = uri.find('/', scheme_end + 3);
  return std::string(uri.substr(0, path));
}

GBytes* bytes_of(std::string text) {
  auto* heap = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
}

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, unsigned status,
            std::string_view content_type, const std::vector<std::pair<std::string, std::string>>& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::string position_json(double x, double y) { return fmt::format(R"({{"x":{},"y":{}}})", x, y); }

// Whether the machine has a GPU that the engine can render with (a DRM render node).
bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// Whether the engine renders without DMA-BUF buffers (set before GTK starts; see init_display),
// read as the engine reads it: any value but "0".
bool dmabuf_renderer_disabled() {
  const char* value = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  return value != nullptr && std::string_view(value) != "0";
}

void disable_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature))
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

struct MainWindow::Impl {
  Options options;
  std::string origin;  // "quorvel-app://localhost"
  app_origin::DirectiveMap directives;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::filesystem::path state_file;
  window_state::WindowState last_size{};
  bool quitting = false;
  bool maximized = false;

  // Until the set-up has finished, the page's calls wait here in the order they came (main
  // thread only).
  bool ready = false;
  std::vector<std::pair<IpcRequest, serve::Responder>> waiting_calls;
  // Events for a document that does not exist yet wait until our page has committed, so that
  // its event script queues them for the interface (main thread only).
  bool page_committed = false;
  std::vector<std::string> waiting_events;

  // Work handed to the main thread, run in the order it was posted.
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;
  bool drain_scheduled = false;

  // Drag and drop of files from outside.
  bool drag_active = false;
  bool drag_pending_enter = false;
  bool drag_pending_drop = false;
  bool drag_dropped = false;
  std::vector<std::string> drag_paths;
  double drag_x = 0, drag_y = 0;
  guint leave_source = 0;

  std::shared_ptr<dialogs::DialogService> dialogs;

  void post(std::function<void()> work) {
    std::lock_guard lock(posted_mutex);
    posted.push_back(std::move(work));
    if (drain_scheduled) return;
    drain_scheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          std::deque<std::function<void()>> batch;
          {
            std::lock_guard l(self->posted_mutex);
            batch.swap(self->posted);
            self->drain_scheduled = false;
          }
          for (auto& work : batch) work();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  void deliver_event(std::string_view name, std::string_view payload) {
    if (view == nullptr) return;
    std::string script =
        fmt::format("window.__quorvelEvent && window.__quorvelEvent({},{});", ipc::json_string(name), payload);
    if (!page_committed) {
      waiting_events.push_back(std::move(script));
      return;
    }
    evaluate(script);
  }

  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  void dispatch(IpcRequest call, const serve::Responder& respond) {
    const std::string name = call.command;
    if (!options.ipc || !options.ipc(std::move(call), respond))
      respond({false, ipc::json_string(fmt::format("Command {} not found", name))});
  }

  // Main thread: the set-up has finished; the calls that waited for it go out in order.
  void set_ready() {
    ready = true;
    auto calls = std::move(waiting_calls);
    waiting_calls.clear();
    for (auto& [call, respond] : calls) dispatch(std::move(call), respond);
  }

  // --- the app origin ---
  static void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = app_origin::resolve(self->options.context->assets, self->directives, path ? path : "/");
    if (!served) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found: %s", path ? path : "/");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (served->csp) headers.emplace_back("Content-Security-Policy", *served->csp);
    const auto length = static_cast<gint64>(served->body.size());
    GBytes* bytes = bytes_of(std::move(served->body));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    finish(request, stream, length, 200, served->content_type, headers);
  }

  // --- the local-file protocol: asset://localhost/<percent-encoded absolute path> ---
  static void on_local_file_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string range;
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
      if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
    const std::string decoded = local_files::path_from_url(raw ? raw : "");
    auto folders =
        self->options.allowed_folders ? self->options.allowed_folders() : std::vector<std::filesystem::path>{};
    local_files::Response response = local_files::serve(decoded, range, folders);
    const unsigned status = response.status;
    const std::string type = response.content_type;
    const auto headers = response.headers;
    const auto length = static_cast<gint64>(response.content_length);
    auto* stream = static_cast<QuorvelBodyStream*>(g_object_new(quorvel_body_stream_get_type(), nullptr));
    stream->reader = new local_files::BodyReader(std::move(response));
    finish(request, G_INPUT_STREAM(stream), length, status, type, headers);
  }

  // --- the script bridge ---
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCContext* js = jsc_value_get_context(value);
    g_object_ref(js);
    webkit_script_message_reply_ref(reply);
    serve::Responder respond = [self, js, reply](serve::Reply r) {
      self->post([js, reply, r = std::move(r)]() mutable {
        // The envelope goes back as one string that the page parses itself. Built into an object
        // here, the engine would copy it to the web process node by node: 3 s for 10,000 items,
        // where a string crosses as one block and the page's JSON.parse takes tens of ms.
        std::string envelope = ipc::envelope(std::move(r));
        // The engine takes the bytes as UTF-8 and would make an empty string of a broken one.
        if (!g_utf8_validate_len(envelope.data(), envelope.size(), nullptr)) envelope = ipc::lossy_utf8(envelope);
        GBytes* text = bytes_of(std::move(envelope));
        JSCValue* answer = jsc_value_new_string_from_bytes(js, text);
        g_bytes_unref(text);
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    };

    gchar* json = jsc_value_to_json(value, 0);
    nlohmann::json message = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
    g_free(json);
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string()) {
      respond({false, ipc::json_string("invalid IPC message: expected {command, args}")});
      return TRUE;
    }
    IpcRequest call;
    call.command = message["command"].get<std::string>();
    const auto args = message.find("args");
    call.args_json = args == message.end() || args->is_null() ? "{}" : args->dump();
    call.origin = origin_of(webkit_web_view_get_uri(self->view) ? webkit_web_view_get_uri(self->view) : "");
    call.window_label = self->options.context->window.label;
    if (!self->ready) {
      self->waiting_calls.emplace_back(std::move(call), std::move(respond));
      return TRUE;
    }
    self->dispatch(std::move(call), respond);
    return TRUE;
  }

  // Test control only: a window test's script reports the steps it has reached (a string each) to
  // the log while it goes on, so that the test can act on the program from outside at that step.
  static void on_test_note(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    logging::info(kTarget, "Window test note: {}", text ? text : "");
    g_free(text);
    logging::flush();
  }

  // --- navigation: only the app origin; link clicks that ask for a new window go to the opener ---
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    const bool ours = target.starts_with(self->origin + "/") || target == self->origin || target == "about:blank";
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_get_mouse_button(action) == 1 &&
                         (modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) == 0;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (clicked && (new_window || (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0)) {
      webkit_policy_decision_ignore(decision);
      if (opener::url_allowed(target)) {
        if (auto opened = opener::open_url(target); !opened)
          logging::error(kTarget, "{}", logging::url_text(opened.error()));
      }
      return TRUE;
    }
    if (!ours || new_window) {
      logging::debug(kTarget, "Refused navigation to {}", logging::url_text(target));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || !std::string_view(uri).starts_with(self->origin)) return;
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (!self->page_committed) {
        self->page_committed = true;
        auto events = std::move(self->waiting_events);
        self->waiting_events.clear();
        for (const auto& script : events) self->evaluate(script);
      }
      return;
    }
    logging::info(kTarget, "Page load finished: {}", logging::url_text(uri));
    if (self->options.self_check) self->run_self_check();
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    logging::error(kTarget, "The web process ended ({})",
                   reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit");
  }

  // A script's answer as text; the engine's copy is ours to free.
  static std::string js_text(JSCValue* value) {
    gchar* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }

  void run_self_check() {
    webkit_web_view_call_async_javascript_function(
        view, kSelfCheckCalls, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Impl*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::string calls = value ? js_text(value) : fmt::format("error: {}", error->message);
          if (error) g_error_free(error);
          if (value) g_object_unref(value);
          // Sent the way every event leaves, from another thread.
          std::thread([self] {
            self->post([self] { self->deliver_event("quorvel-self-check", R"({"ok":true})"); });
          }).detach();
          auto* held = new std::pair<Impl*, std::string>(self, std::move(calls));
          webkit_web_view_call_async_javascript_function(
              self->view, kSelfCheckEvent, -1, nullptr, nullptr, nullptr, nullptr,
              [](GObject* source2, GAsyncResult* result2, gpointer data2) {
                std::unique_ptr<std::pair<Impl*, std::string>> calls2(
                    static_cast<std::pair<Impl*, std::string>*>(data2));
                GError* error2 = nullptr;
                JSCValue* v =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source2), result2, &error2);
                std::string event = v ? js_text(v) : fmt::format("error: {}", error2->message);
                if (error2) g_error_free(error2);
                if (v) g_object_unref(v);
                logging::info(kTarget, "Window self-check: calls={} event={}", calls2->second, event);
                logging::flush();
                calls2->first->run_test_script();
              },
              held);
        },
        this);
  }

  // Test control only: a window test drives the page with a script of its own (the body of an
  // async function, from the file $QUORVEL_WINDOW_TEST_SCRIPT) once the self-check is done, and
  // reads what it answers from the log (and its notes on the way,
  // window.webkit.messageHandlers.quorvelTestNote.postMessage(text)).
  void run_test_script() {
    const char* path = std::getenv("QUORVEL_WINDOW_TEST_SCRIPT");
    if (path == nullptr || *path == '\0') return;
    gchar* script = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(path, &script, nullptr, &error)) {
      logging::error(kTarget, "Window test script: cannot read {}: {}", path, error->message);
      g_error_free(error);
      logging::flush();
      return;
    }
    webkit_web_view_call_async_javascript_function(
        view, script, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          GError* failed = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failed);
          std::string answer;
          if (value) {
            gchar* text = jsc_value_to_string(value);
            answer = text ? text : "";
            g_free(text);
            g_object_unref(value);
          } else {
            answer = fmt::format("error: {}", failed->message);
            g_error_free(failed);
          }
          logging::info(kTarget, "Window test script: {}", answer);
          logging::flush();
        },
        nullptr);
    g_free(script);
  }

  // --- drag and drop of files ---
  static bool carries_uris(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
      if (GDK_POINTER_TO_ATOM(t->data) == gdk_atom_intern_static_string("text/uri-list")) return true;
    return false;
  }

  void drag_reset() {
    drag_active = drag_pending_enter = drag_pending_drop = drag_dropped = false;
    drag_paths.clear();
  }

  std::string paths_json() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : drag_paths) list.push_back(p);
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!carries_uris(context)) return FALSE;  // a drag inside the page: WebKit's own
    self->drag_x = x;
    self->drag_y = y;
    if (self->leave_source) {
      g_source_remove(self->leave_source);
      self->leave_source = 0;
    }
    if (!self->drag_active) {
      self->drag_active = true;
      self->drag_pending_enter = true;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    } else if (!self->drag_pending_enter) {
      self->deliver_event("window-drag-over", fmt::format(R"({{"position":{}}})", position_json(x, y)));
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->drag_active) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop: wait a moment to tell the two apart.
    if (self->leave_source) g_source_remove(self->leave_source);
    self->leave_source = g_timeout_add(
        50,
        [](gpointer d) -> gboolean {
          auto* s = static_cast<Impl*>(d);
          s->leave_source = 0;
          if (s->drag_active && !s->drag_pending_drop && !s->drag_dropped) {
            s->deliver_event("window-drag-leave", "{}");
            s->drag_reset();
          }
          return G_SOURCE_REMOVE;
        },
        self);
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->drag_active) return FALSE;
    if (self->leave_source) {
      g_source_remove(self->leave_source);
      self->leave_source = 0;
    }
    self->drag_x = x;
    self->drag_y = y;
    self->drag_pending_drop = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                           guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->drag_active) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    self->drag_paths.clear();
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u; ++u) {
        if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
          self->drag_paths.emplace_back(file);
          g_free(file);
        }
      }
      g_strfreev(uris);
    }
    const std::string position = position_json(self->drag_x, self->drag_y);
    if (self->drag_pending_enter) {
      self->drag_pending_enter = false;
      self->deliver_event("window-drag-enter",
                          fmt::format(R"({{"paths":{},"position":{}}})", self->paths_json(), position));
    }
    if (self->drag_pending_drop) {
      self->drag_dropped = true;
      self->deliver_event("window-drag-drop",
                          fmt::format(R"({{"paths":{},"position":{}}})", self->paths_json(), position));
      gtk_drag_finish(context, TRUE, FALSE, time);
      self->drag_reset();
    }
  }

  // --- window state ---
  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->maximized) {
      int w = 0, h = 0;
      gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
      self->last_size.width = w;
      self->last_size.height = h;
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Impl*>(data)->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
  }

  void save_state_and_quit() {
    if (quitting) return;
    quitting = true;
    window_state::WindowState state = last_size;
    state.maximized = maximized;
    if (auto saved = window_state::save(state_file, options.context->window.label, state); !saved)
      logging::error(kTarget, "{}", saved.error());
    gtk_main_quit();
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->save_state_and_quit();
    return FALSE;
  }

  // SIGTERM (logout, shutdown), SIGINT and SIGHUP end the window as a close does.
  static gboolean on_ending_signal(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    logging::info(kTarget, "Ending on a signal, as on a close");
    self->save_state_and_quit();
    return G_SOURCE_CONTINUE;
  }
};

namespace {

class NativeDialogs final : public dialogs::DialogService {
 public:
  explicit NativeDialogs(MainWindow::Impl* impl) : impl_(impl) {}
  void open(dialogs::OpenRequest request, dialogs::Answer answer) override {
    impl_->post([impl = impl_, request = std::move(request), answer = std::move(answer)]() mutable {
      show(impl, std::move(request), std::move(answer));
    });
  }

 private:
  static void show(MainWindow::Impl* impl, dialogs::OpenRequest request, dialogs::Answer answer) {
    const GtkFileChooserAction action =
        request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const std::string title = request.title.value_or(request.directory ? "Open Folder" : "Open File");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(impl->window), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions) {
        if (ext == "*") {
          gtk_file_filter_add_pattern(filter, "*");
          continue;
        }
        // Patterns are case-sensitive; file names from other systems often are upper case.
        std::string pattern = "*.";
        for (char c : ext) {
          const auto lower = static_cast<char>(g_ascii_tolower(c)), upper = static_cast<char>(g_ascii_toupper(c));
          if (lower != upper)
            pattern += fmt::format("[{}{}]", lower, upper);
          else
            pattern += c;
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    struct Pending {
      bool multiple;
      dialogs::Answer answer;
    };
    auto* pending = new Pending{request.multiple, std::move(answer)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                       nlohmann::json result = nullptr;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                         nlohmann::json list = nlohmann::json::array();
                         for (GSList* f = files; f; f = f->next) {
                           list.push_back(static_cast<const char*>(f->data));
                           g_free(f->data);
                         }
                         g_slist_free(files);
                         if (p->multiple)
                           result = std::move(list);
                         else if (!list.empty())
                           result = list.front();
                       }
                       p->answer(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                       g_object_unref(d);
                     }),
                     pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  MainWindow::Impl* impl_;
};

}  // namespace

bool init_display(std::string_view program_name) {
  g_set_prgname(std::string(program_name).c_str());
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  // Without a GPU, GDK's GL visuals and the engine's DMA-BUF renderer would each load the software
  // GL driver (LLVM with it) on the way to the first page, for a window that paints without GL
  // anyway. Whoever set either on purpose keeps their choice; the programs the window starts for
  // the user do not inherit ours.
  if (!has_render_node()) {
    core::own_environment::set_unless_present("GDK_GL", "disable");
    core::own_environment::set_unless_present("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  }
  return gtk_init_check(nullptr, nullptr);
}

std::string app_origin(const context::Context& context) { return context.app_scheme + "://localhost"; }

MainWindow::MainWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MainWindow::~MainWindow() = default;

core::Result<std::unique_ptr<MainWindow>> MainWindow::create(Options options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  const context::Context& ctx = *impl->options.context;
  impl->origin = app_origin(ctx);
  impl->directives = app_origin::directive_map(app_origin::build_csp_settings(impl->origin));
  impl->state_file = impl->options.app_data_dir / window_state::kFileName;

  // A persistent profile: the page's storage outlives the run.
  const std::string data_dir = (impl->options.app_data_dir / "webview").string();
  const std::string cache_dir = impl->options.cache_dir.string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  impl->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(impl->web_context, TRUE);
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  for (const std::string& scheme : {ctx.app_scheme, ctx.local_file_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  webkit_web_context_register_uri_scheme(impl->web_context, ctx.app_scheme.c_str(), &Impl::on_app_request, impl.get(),
                                         nullptr);
  webkit_web_context_register_uri_scheme(impl->web_context, ctx.local_file_scheme.c_str(), &Impl::on_local_file_request,
                                         impl.get(), nullptr);

  impl->content = webkit_user_content_manager_new();
  const std::string allow = impl->origin + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(kEventScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(impl->content, script);
  webkit_user_script_unref(script);
  g_signal_connect(impl->content, "script-message-with-reply-received::quorvel", G_CALLBACK(&Impl::on_script_message),
                   impl.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(impl->content, "quorvel", nullptr);
  if (impl->options.self_check) {
    g_signal_connect(impl->content, "script-message-received::quorvelTestNote", G_CALLBACK(&Impl::on_test_note),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(impl->content, "quorvelTestNote");
    // Test control only: a script of the test's own ($QUORVEL_WINDOW_TEST_START_SCRIPT) runs at
    // document start, before the interface's, so that it sees the page from its first change
    // (a benchmark notes when the first cards are drawn).
    if (const char* path = std::getenv("QUORVEL_WINDOW_TEST_START_SCRIPT"); path != nullptr && *path != '\0') {
      gchar* source = nullptr;
      GError* error = nullptr;
      if (g_file_get_contents(path, &source, nullptr, &error)) {
        WebKitUserScript* start =
            webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(impl->content, start);
        webkit_user_script_unref(start);
        g_free(source);
      } else {
        logging::error(kTarget, "Window test start script: cannot read {}: {}", path, error->message);
        g_error_free(error);
      }
    }
  }

  WebKitSettings* settings = webkit_settings_new();
  // Without a GPU the engine would composite through software GL (llvmpipe), which costs more per
  // frame, the first one included, than painting without compositing.
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Rendering without DMA-BUF, the engine's window process crashes on a view transition's
  // snapshot (the set-up wizard's way home); without the feature the interface navigates plainly.
  if (dmabuf_renderer_disabled()) disable_feature(settings, "ViewTransitions");
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->web_context,
                                            "user-content-manager", impl->content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), impl.get());
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), impl.get());
  g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), impl.get());
  g_signal_connect(impl->view, "drag-motion", G_CALLBACK(&Impl::on_drag_motion), impl.get());
  g_signal_connect(impl->view, "drag-leave", G_CALLBACK(&Impl::on_drag_leave), impl.get());
  g_signal_connect(impl->view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), impl.get());
  g_signal_connect(impl->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), impl.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = window;
  gtk_window_set_title(GTK_WINDOW(window), ctx.window.title.c_str());
  GdkGeometry hints{};
  hints.min_width = ctx.window.min_width;
  hints.min_height = ctx.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  const auto saved =
      window_state::load(impl->state_file, ctx.window.label, ctx.window.min_width, ctx.window.min_height);
  impl->last_size = saved.value_or(
      window_state::WindowState{static_cast<int>(ctx.window.width), static_cast<int>(ctx.window.height), false});
  gtk_window_set_default_size(GTK_WINDOW(window), impl->last_size.width, impl->last_size.height);
  if (saved && saved->maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (!ctx.icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, ctx.icon_png.data(), ctx.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(GTK_WINDOW(window), gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }
  g_signal_connect(window, "configure-event", G_CALLBACK(&Impl::on_configure), impl.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(&Impl::on_window_state), impl.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete), impl.get());
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal_number, &Impl::on_ending_signal, impl.get());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl->view));
  impl->dialogs = std::make_shared<NativeDialogs>(impl.get());
  gtk_widget_show_all(window);
  // The page loads while the set-up runs (see run); its calls wait for the set-up.
  const std::string page = impl->origin + "/";
  webkit_web_view_load_uri(impl->view, page.c_str());
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(impl)));
}

void MainWindow::run() {
  // The set-up (database open and migration among it) runs beside the main loop, which meanwhile
  // starts the web process and loads and paints the page: waiting for it on this thread would
  // hold the page's every request, and so its first paint, until it had finished. No call of the
  // page is handled before the set-up has finished (see set_ready).
  // Joined before run returns: the set-up posts to this window, which must outlive it even when
  // the window is closed while the set-up still runs.
  std::thread setup([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "setup");
    if (impl->options.on_ready) {
      if (auto ready = impl->options.on_ready(); !ready) {
        std::fprintf(stderr, "error while running application: %s\n", ready.error().c_str());
        logging::flush();
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    impl->post([impl] { impl->set_ready(); });
  });
  gtk_main();
  setup.join();
}

void MainWindow::emit(std::string_view name, std::string_view payload_json) {
  impl_->post([impl = impl_.get(), name = std::string(name), payload = std::string(payload_json)] {
    impl->deliver_event(name, payload);
  });
}

void MainWindow::present() {
  impl_->post([impl = impl_.get()] { gtk_window_present(GTK_WINDOW(impl->window)); });
}

core::Result<void> MainWindow::set_title(std::string_view title) {
  if (impl_->window == nullptr) return core::fail("the window is gone");
  impl_->post([impl = impl_.get(), title = std::string(title)] {
    gtk_window_set_title(GTK_WINDOW(impl->window), title.c_str());
  });
  return {};
}

std::shared_ptr<dialogs::DialogService> MainWindow::dialog_service() { return impl_->dialogs; }

}  // namespace platform::window
