iris_add_bench(bench_match LIBS template)
