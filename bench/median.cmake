iris_add_bench(bench_median LIBS imaging SETTINGS "none: nothing is enciphered")
