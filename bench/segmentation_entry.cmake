iris_add_bench(bench_segmentation_entry LIBS segmentation testsupport SETTINGS "none: nothing is enciphered")
get_filename_component(IRIS_ENTRY_BENCH_FIXTURE_DIR ${PROJECT_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(bench_segmentation_entry PRIVATE IRIS_FIXTURE_DIR="${IRIS_ENTRY_BENCH_FIXTURE_DIR}")
