iris_add_bench(bench_engine LIBS engine_api testsupport)
