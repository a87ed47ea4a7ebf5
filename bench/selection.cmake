iris_add_bench(bench_selection LIBS engine_selection testsupport
  SETTINGS "the tests' key, installed by each benchmark (TemplateTest::PinnedEnvironment)")
