#include "app/setup.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/commands/preference/common.h"
#include "app/commands/preference/item_dir.h"
#include "app/deep_link/arrival.h"
#include "app/events.h"
#include "app/shell.h"
#include "app/update_checker.h"
#include "app/updater/update_handler.h"
#include "database/database.h"
#include "database/notification/factory.h"
#include "database/preference_load.h"
#include "file/migration/move_tree.h"
#include "file/thumbnails_folder.h"
#include "logging/init.h"
#include "logging/log.h"
#include "model/events.h"
#include "net/hosts.h"
#include "platform/xdg_dirs.h"
#include "runtime/async_mutex.h"
#include "runtime/spawn.h"
#include "task/cancellable_task.h"
#include "zindo/agent.h"
#include "zindo/import_handler/base.h"

namespace app {
namespace {

// Keeps the checker alive for as long as its loop runs, which is the whole process.
boost::asio::awaitable<void> run_update_checker(std::shared_ptr<update_checker::ZindoItemUpdateChecker> checker) {
  co_await checker->run();
}

// The import pipeline's way to the interface; the application may end before a late report.
zindo::import_handler::event_emitter::OutletHandle make_import_event_outlet(const AppHandle& app) {
  std::weak_ptr<App> weak = app;
  auto outlet = std::make_shared<zindo::import_handler::event_emitter::ImportEventOutlet>();
  const auto gone = [] { return core::Result<void>(core::fail(std::string("the application has ended"))); };
  outlet->progress = [weak, gone](const zindo::import_handler::events::ImportProgressEvent& event) {
    auto alive = weak.lock();
    return alive ? emit(*alive, event) : gone();
  };
  outlet->failed = [weak, gone](const zindo::import_handler::events::ImportFailedEvent& event) {
    auto alive = weak.lock();
    return alive ? emit(*alive, event) : gone();
  };
  outlet->queue_full = [weak, gone] {
    auto alive = weak.lock();
    return alive ? emit(*alive, model::events::ImportQueueFullEvent{}) : gone();
  };
  outlet->new_notification = [weak, gone] {
    auto alive = weak.lock();
    return alive ? emit_new_notification_event(*alive) : gone();
  };
  return outlet;
}

}  // namespace

core::Result<void> setup(const AppHandle& app, const EventCollection& events, const SetupOptions& options) {
  // 1. Logging. Before the logger exists this record reaches no file.
  auto log_dir = platform::xdg_dirs::app_log_dir(options.identifier);
  if (!log_dir) {
    logging::error(kLogTarget, "Failed to get app log directory: {}", log_dir.error());
    return core::fail(log_dir.error());
  }
  logging::init_logging(*log_dir);
  net::log_overrides();

  // 2. Events: from here on every event can be emitted.
  mount_events(*app, events);

  // 3. Window title. Serve mode has no window "main": nothing to do there. A failure is no reason
  // to stop, and goes to standard error only.
  if (auto titled = shell::set_main_window_title(fmt::format("Quorvel v{}", kVersion)); titled && !*titled)
    std::fprintf(stderr, "Failed to set window title: %s\n", titled->error().c_str());

  // 4. Deep-link scheme, registered for the current user at every start; a failure stops it.
  if (auto registered = shell::register_deep_link_scheme(options.identifier); !registered) {
    logging::error(kLogTarget, "{}", registered.error());
    return registered;
  }
  // 5. The one update check of the run, beside the rest of the start: a slow or unreachable
  // update host must not hold the first window. The update commands wait for its answer; a failed
  // check is logged and never stops the start (the commands then answer that the handler is not
  // initialized).
  if (auto placed = app->state().place(
          updater::update_handler::start_update_check(app, updater::update_handler::build_settings()));
      !placed)
    return placed;

  // 6. Task container, announcing every finished task as "task-status-changed".
  auto on_status = std::make_shared<const ::task::StatusCallback>(
      [app](::task::TaskId id, ::task::TaskStatus status) { emit_task_status_changed(app, id, status); });
  auto container = std::make_shared<runtime::AsyncMutex<::task::TaskContainer>>(app->runtime(), std::move(on_status));
  if (auto placed = app->state().place(container); !placed) return placed;

  // 7. Database: opened and migrated before anything else touches it.
  auto data_dir = platform::xdg_dirs::app_data_dir(options.identifier);
  if (!data_dir) {
    logging::error(kLogTarget, "Failed to get app data directory: {}", data_dir.error());
    return core::fail(data_dir.error());
  }
  auto pool = runtime::block_on(app->runtime(), database::connect_database_task(*data_dir / "data.db"));
  if (!pool) return core::fail(pool.error());
  auto database = std::make_shared<runtime::AsyncMutex<database::sql::Pool>>(std::move(*pool));
  if (auto placed = app->state().place(database); !placed) return placed;

  // 8. Preference: the stored one, or the default built on the local data folder.
  auto local_dir = platform::xdg_dirs::local_data_dir();
  if (!local_dir) {
    logging::error(kLogTarget, "Failed to get local appdata directory: {}", local_dir.error());
    return core::fail(local_dir.error());
  }
  // Before the first stored preference the set-up wizard may choose the item directory; a failed
  // count leaves it closed.
  auto setup_required = runtime::block_on(app->runtime(), commands::preference::requires_initial_setup_body(*database));
  if (auto placed = app->state().place(
          std::make_shared<commands::preference::item_dir::InitialSetupState>(setup_required.value_or(false)));
      !placed)
    return placed;
  auto preference = runtime::block_on(app->runtime(), database::preference::load_preference(*local_dir, database));
  // A move stored its new path and was stopped before it could say its copy was complete.
  ::file::migration::clear_finished_move_marker(preference.item_directory_path);
  if (auto placed = app->state().place(
          std::make_shared<runtime::AsyncMutex<model::preference::Preference>>(std::move(preference)));
      !placed)
    return placed;

  // 9. Notification factory.
  auto factory = std::make_shared<runtime::AsyncMutex<database::notification::NotificationFactory>>(database);
  if (auto placed = app->state().place(factory); !placed) return placed;

  // 10. Download manager: one instance, shared by the commands and the import handler.
  auto download_manager = std::make_shared<zindo::import_handler::download_manager::DownloadManagerState>();
  if (auto placed = app->state().place(download_manager); !placed) return placed;

  // 11. Import handler; its event loop runs from here on for the life of the process.
  auto import_handler = zindo::import_handler::base::ZindoImportHandler::create(
      kVersion, app->runtime(), make_import_event_outlet(app), container, factory, download_manager);
  if (!import_handler) {
    logging::error(kLogTarget, "Failed to create import handler: {}", import_handler.error());
    return core::fail(import_handler.error());
  }
  if (auto placed = app->state().place(*import_handler); !placed) return placed;

  // 12. Information agent; a failure to build its HTTP client stops the start.
  auto agent = zindo::agent::ZindoInformationAgent::create(kVersion, database);
  if (!agent) {
    logging::error(kLogTarget, "Failed to create zindo information agent: {}", agent.error());
    return core::fail(agent.error());
  }
  if (auto placed = app->state().place(*agent); !placed) return placed;

  // 13. Item update checker: started, never awaited.
  std::weak_ptr<App> weak_app = app;
  auto emit = [weak_app]() -> core::Result<void> {
    auto alive = weak_app.lock();
    if (!alive) return core::fail(std::string("the application has ended"));
    return emit_new_notification_event(*alive);
  };
  auto checker = std::make_shared<update_checker::ZindoItemUpdateChecker>(*agent, database, factory, std::move(emit));
  runtime::spawn_detached(app->runtime(), run_update_checker(std::move(checker)));

  // 14. Temporary thumbnails a picked picture left behind. Never a reason to stop; an unknown data
  // folder skips the step silently.
  if (auto dir = platform::xdg_dirs::app_data_dir(options.identifier)) {
    if (auto cleaned = ::file::thumbnails_folder::clean_temp_thumbnails(*dir); !cleaned)
      logging::error(kLogTarget, "Failed to clean up temp thumbnails: {}", cleaned.error());
  }

  // 15. The command line's deep links, executed before the first command is served.
  deep_link::execute_launch_links(app, options.argv);
  return {};
}

}  // namespace app
