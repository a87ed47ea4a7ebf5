# Tile selection to credentials with the real gatekin, engine and simulated camera, on a staged folder of its own.
logon_stage(logon_bench_stage ${CMAKE_CURRENT_BINARY_DIR}/logon-install)
iris_add_bench(bench_logon LIBS logon_host_session testsupport
  SETTINGS "the staged installation's own, made by the registration program at the first registration")
add_dependencies(bench_logon logon_bench_stage)
target_compile_definitions(bench_logon PRIVATE LOGON_BENCH_FOLDER="${CMAKE_CURRENT_BINARY_DIR}/logon-install")
