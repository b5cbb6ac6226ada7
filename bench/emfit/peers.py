"""Benchmark data and the python3-sklearn peer.

  peers.py data DIR      writes DIR/mix8.csv (5,000 x 8) and DIR/t4.csv (5,000 x 4 + group)
  peers.py sklearn DIR   times GaussianMixture on DIR/mix8.csv
"""
import sys
import time

import numpy as np


def data(folder):
    rng = np.random.default_rng(2026)
    centres = rng.normal(scale=4.0, size=(4, 8))
    x = np.vstack([c + rng.normal(size=(1250, 8)) @ np.diag(rng.uniform(0.5, 1.5, 8)) for c in centres])
    np.savetxt(f"{folder}/mix8.csv", x, delimiter=",", fmt="%.6f")
    from scipy.stats import multivariate_t
    means = [np.zeros(4), np.full(4, 5.0), np.array([5.0, -5.0, 0.0, 3.0])]
    parts = []
    for k, m in enumerate(means):
        t = multivariate_t(loc=m, shape=np.eye(4), df=4).rvs(size=5000 // 3 + (k < 5000 % 3), random_state=rng)
        parts.append(np.column_stack([t, np.full(len(t), k)]))
    np.savetxt(f"{folder}/t4.csv", np.vstack(parts), delimiter=",", fmt="%.6f")


def sklearn(folder):
    from sklearn.mixture import GaussianMixture
    x = np.loadtxt(f"{folder}/mix8.csv", delimiter=",")
    start = time.perf_counter()
    for g in range(1, 7):
        GaussianMixture(g, covariance_type="full", n_init=6, init_params="k-means++", tol=1e-6,
                        max_iter=500, random_state=0).fit(x)
    total = time.perf_counter() - start
    gm = GaussianMixture(6, covariance_type="full", n_init=1, tol=0, max_iter=100, random_state=0)
    start = time.perf_counter()
    gm.fit(x)
    per_iteration = (time.perf_counter() - start) / gm.n_iter_
    print(f"sklearn GaussianMixture: g=1..6 with 6 starts each {total:.2f} s; "
          f"one EM iteration at g=6 {per_iteration * 1000:.2f} ms")


if __name__ == "__main__":
    {"data": data, "sklearn": sklearn}[sys.argv[1]](sys.argv[2])
