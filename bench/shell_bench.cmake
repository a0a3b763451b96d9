# The desktop shell's start-up and memory beside a bare WebKitGTK window, and per-request asset
# decompression. Needs the window (GTK/WebKit) and the real program.
if(TARGET quorvel AND TARGET platform_bare_webview AND TARGET quorvel_platform AND TARGET quorvel_bench_support)
  add_executable(shell_bench shell_bench.cpp)
  target_link_libraries(shell_bench PRIVATE quorvel_platform quorvel_bench_support quorvel_warnings benchmark::benchmark fmt::fmt)
  target_compile_definitions(shell_bench PRIVATE
    QUORVEL_BENCH_PROGRAM="$<TARGET_FILE:quorvel>"
    QUORVEL_BENCH_BARE_WEBVIEW="$<TARGET_FILE:platform_bare_webview>")
  add_dependencies(shell_bench quorvel platform_bare_webview)
  set_target_properties(shell_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  quorvel_embed_assets(shell_bench NAME shell_bench_assets INPUT ${PROJECT_SOURCE_DIR}/ui/dist
    FALLBACK ${PROJECT_SOURCE_DIR}/platform/placeholder_ui)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorvel_embed_ui_deps shell_bench_assets_gen)
endif()
