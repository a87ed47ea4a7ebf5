iris_add_bench(bench_match LIBS template
  SETTINGS "the tests' key, installed by each benchmark (TemplateTest::PinnedEnvironment)")
iris_add_bench(bench_extraction LIBS template testsupport
  SETTINGS "the tests' key, installed by each benchmark (TemplateTest::PinnedEnvironment)")
get_filename_component(IRIS_BENCH_FIXTURE_DIR ${PROJECT_SOURCE_DIR}/../shared/fixtures ABSOLUTE)
target_compile_definitions(bench_extraction PRIVATE IRIS_FIXTURE_DIR="${IRIS_BENCH_FIXTURE_DIR}")
