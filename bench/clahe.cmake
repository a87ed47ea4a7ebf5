iris_add_bench(bench_clahe LIBS imaging SETTINGS "none: nothing is enciphered")
