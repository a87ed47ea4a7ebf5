iris_add_bench(bench_ray_sampler LIBS imaging SETTINGS "none: nothing is enciphered")
