iris_add_bench(bench_clahe LIBS imaging)
