iris_add_bench(bench_ray_sampler LIBS imaging)
