iris_add_bench(bench_pupil LIBS segmentation testsupport SETTINGS "none: nothing is enciphered")
get_filename_component(IRIS_BENCH_FIXTURE_DIR ${PROJECT_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(bench_pupil PRIVATE IRIS_FIXTURE_DIR="${IRIS_BENCH_FIXTURE_DIR}")
