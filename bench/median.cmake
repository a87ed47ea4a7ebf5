iris_add_bench(bench_median LIBS imaging)
