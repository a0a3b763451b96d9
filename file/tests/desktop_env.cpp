/*
 * Gives the file tests a private desktop: a temporary home with one registered folder handler, a
 * session bus, and a file manager service that records the calls it receives. The global test
 * environment sets the variables and publishes its state through g_env, which desktop() hands out.
 * The bus starts when bus_address is first called, which constructing a FileManagerService also
 * does. What the code under test did is read back from handler_lines, filled by the handler's
 * script, or from the service's calls.
 */
#include "desktop_env.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "testing/budget.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace file::testing {
namespace {

namespace stdfs = std::filesystem;

// Points into the registered environment object, and is set from the end of SetUp until TearDown.
DesktopEnv* g_env = nullptr;

void write_text(const stdfs::path& path, const std::string& text) {
  // An ofstream does not create missing folders, so the parents have to come first.
  stdfs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class DesktopEnvironment : public ::testing::Environment {
 public:
  // Runs before the first test. GLib remembers the XDG folders once it has read them, so the
  // variables must be set before the tests use GIO.
  void SetUp() override {
    env_.base = testing_support::make_temp_dir("quorvel-desktop");
    env_.home = env_.base / "home";
    env_.data_home = env_.home / ".local/share";
    const auto config_home = env_.home / ".config";
    env_.handler_log = env_.base / "handler.log";
    env_.handler_env_log = env_.base / "handler-env.log";
    stdfs::create_directories(env_.scratch());
    stdfs::create_directories(env_.base / "no-system-data");
    ::setenv("HOME", env_.home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", env_.data_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    // No system-wide handlers or services: only what the tests put here.
    ::setenv("XDG_DATA_DIRS", (env_.base / "no-system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (env_.base / "no-system-data").c_str(), 1);
    ::setenv("GIO_USE_VFS", "local", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DISPLAY");

    const auto script = env_.base / "folder-handler.sh";
    // Writes one line with the two probe variables, "unset" standing for a missing one, and then
    // one line per argument to the other log. The environment line comes first, so once an
    // argument shows up in the handler log, its environment line is already written.
    write_text(script,
               "#!/bin/sh\nprintf '%s %s\\n' \"${QUORVEL_OWN_PROBE-unset}\" \"${QUORVEL_USER_PROBE-unset}\" >> '" +
                   env_.handler_env_log.string() + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                   env_.handler_log.string() + "'; done\n");
    // The script is passed to /bin/sh as an argument, so it needs no execute permission. %U hands
    // over the URIs as separate arguments.
    write_text(env_.data_home / "applications/quorvel-test-folders.desktop",
               "[Desktop Entry]\nType=Application\nName=Test folders\nExec=/bin/sh " + script.string() +
                   " %U\nMimeType=inode/directory;\n");
    write_text(config_home / "mimeapps.list", "[Default Applications]\ninode/directory=quorvel-test-folders.desktop\n");
    g_env = &env_;
  }

  void TearDown() override {
    // The bus is stopped and reaped before the base folder goes, since its configuration and
    // socket lie there. Without a started bus there is nothing to signal.
    if (env_.bus_pid > 0) {
      ::kill(env_.bus_pid, SIGTERM);
      ::waitpid(env_.bus_pid, nullptr, 0);
    }
    std::error_code error;
    // The error_code form keeps a failed clean-up from throwing out of TearDown.
    stdfs::remove_all(env_.base, error);
    g_env = nullptr;
  }

 private:
  DesktopEnv env_;
};

// Registered during static initialisation, so linking this source into a test program is enough.
// GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

DesktopEnv& desktop() {
  if (g_env == nullptr) throw std::logic_error("the desktop environment is not set up");
  return *g_env;
}

// The first call starts the daemon and waits for its address; later calls return the stored one.
const std::string& DesktopEnv::bus_address() {
  if (!address.empty()) return address;
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end, and the read end is closed because
  // only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // A bus of its own that activates nothing, so no real file manager can answer.
  const auto config = base / "bus.conf";
  write_text(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type><listen>unix:dir=" +
                 base.string() +
                 "</listen><auth>EXTERNAL</auth>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  const std::string config_arg = "--config-file=" + config.string();
  // --print-address=1 writes the address to descriptor 1, which is the pipe. --nofork keeps the
  // daemon as the direct child, so bus_pid is the process that TearDown signals and waits for.
  const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
  int rc = ::posix_spawnp(&bus_pid, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawnp returns the error number itself. The read end is closed before the throw, as
  // nothing else would release it.
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("dbus-daemon could not be started");
  }
  // Reads up to the newline. The parent's write end is already closed, so a daemon that exits
  // without printing gives end of file and an empty line instead of an endless wait.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  if (line.empty()) throw std::runtime_error("dbus-daemon printed no address");
  // Stored only after success, then put into the environment so that GIO in this process and its
  // children can find the bus.
  address = line;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return address;
}

// The handler runs as a separate process, so its log is polled. The result of the wait is not
// looked at, so callers should check how many lines they got.
std::vector<std::string> DesktopEnv::handler_lines(std::size_t count) {
  std::vector<std::string> lines;
  testing_support::wait_until(
      [&] {
        // Each poll reads the whole file again, so the lines of the previous poll must go or they
        // would be counted twice. A log that does not exist yet reads as no lines.
        lines.clear();
        std::ifstream in(handler_log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines.size() >= count;
      },
      testing_support::kHangBudget, std::chrono::milliseconds(50));
  return lines;
}

namespace {

// GDBus checks the arguments of incoming calls against this description, which lets on_method_call
// unpack them with a fixed format.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

// Runs on the service's loop thread. The call is recorded before the reply is sent, so a caller
// that has its answer will find the call in calls().
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  FileManagerService::Call call{method, {}};
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // "as" yields an iterator that must be freed here, while "&s" lends pointers into parameters, so
  // each URI is copied into the record.
  g_variant_get(parameters, "(as&s)", &uris, &startup);
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
  g_variant_iter_free(uris);
  static_cast<FileManagerService*>(user_data)->record(std::move(call));
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The interface declares no properties, so there are no handlers to get or set them.
const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

struct FileManagerService::Impl {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::thread thread;
};

// Connects, registers the object, and then asks for the bus name, so whoever finds the name also
// finds the object. Calls that arrive before the thread starts wait in the context until the loop
// runs.
FileManagerService::FileManagerService() : impl_(new Impl) {
  const std::string& address = desktop().bus_address();
  impl_->context = g_main_context_new();
  // GDBus delivers method calls to the context that is the thread's default at registration, so
  // ours must be in place before the object is registered.
  g_main_context_push_thread_default(impl_->context);
  GError* error = nullptr;
  // A connection of its own instead of the shared one from g_bus_get_sync, so that closing it does
  // not affect other users of the bus in this process.
  impl_->connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (impl_->connection == nullptr) throw std::runtime_error(error->message);
  impl_->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  impl_->registration = g_dbus_connection_register_object(impl_->connection, "/org/freedesktop/FileManager1",
                                                          impl_->node->interfaces[0], &kVTable, this, nullptr, &error);
  GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) throw std::runtime_error(error->message);
  g_variant_unref(reply);
  g_main_context_pop_thread_default(impl_->context);
  impl_->loop = g_main_loop_new(impl_->context, FALSE);
  // A thread's default context belongs to that thread alone, so it is pushed again here.
  impl_->thread = std::thread([impl = impl_] {
    g_main_context_push_thread_default(impl->context);
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
  });
}

// The order matters: give up the name while the loop still runs, unregister the object, stop and
// join the thread, and only then release what the thread was using.
FileManagerService::~FileManagerService() {
  GVariant* reply = g_dbus_connection_call_sync(
      impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", "org.freedesktop.FileManager1"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  g_dbus_connection_unregister_object(impl_->connection, impl_->registration);
  // Quit from inside the loop: a quit that lands before the loop runs would be lost.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  // After the join no handler can still be running with this object as its user data.
  impl_->thread.join();
  g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
  g_object_unref(impl_->connection);
  g_dbus_node_info_unref(impl_->node);
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
  delete impl_;
}

// Returns a copy made under the lock, because record may add to the list from the loop thread at
// the same time.
std::vector<FileManagerService::Call> FileManagerService::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FileManagerService::record(Call call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

}  // namespace file::testing

// GIO 2.74 leaks two small strings when g_file_trash fails (the trash tests make it fail on
// purpose); the full malloc stacks let the suppression see where they come from.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// The rule matches by library name, so other leaks whose stack passes through libgio are not
// reported either.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\n"; }
