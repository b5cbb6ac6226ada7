# Data and python3-sklearn timings for the mixture-kernel benchmark.
#   peers.py data DIR     writes DIR/points.csv (10,000 x 6) and DIR/start<K>.csv (K = 2..8)
#   peers.py sklearn DIR  times GaussianMixture (full) from the same starts
import sys
import time

import numpy as np


def make_data(folder):
    rng = np.random.default_rng(20261212)
    centres = rng.normal(scale=6.0, size=(4, 6))
    labels = rng.integers(0, 4, size=10000)
    points = np.empty((10000, 6))
    for k in range(4):
        a = rng.normal(size=(6, 6))
        cov = a @ a.T / 6.0 + np.eye(6) * 0.5
        idx = labels == k
        points[idx] = rng.multivariate_normal(centres[k], cov, size=idx.sum())
    np.savetxt(f"{folder}/points.csv", points, delimiter=",", fmt="%.10g")
    # Same start for every tool: nearest of K points chosen once with a fixed seed.
    for K in range(2, 9):
        seeds = points[rng.choice(len(points), K, replace=False)]
        start = np.argmin(((points[:, None, :] - seeds[None, :, :]) ** 2).sum(-1), axis=1) + 1
        np.savetxt(f"{folder}/start{K}.csv", start, fmt="%d")


def sklearn_times(folder):
    import warnings

    from sklearn.mixture import GaussianMixture

    warnings.filterwarnings("ignore")  # runs that stop at max_iter are reported as such

    points = np.loadtxt(f"{folder}/points.csv", delimiter=",")
    # tol is per row: 1e-7 matches the kernel's 0.001 on the total log-likelihood of 10,000 rows.
    print("python3-sklearn GaussianMixture(full), EM from the start partition, tol 1e-7, max_iter 200")
    for K in range(2, 9):
        start = np.loadtxt(f"{folder}/start{K}.csv", dtype=int) - 1
        weights = np.array([(start == k).mean() for k in range(K)])
        means = np.array([points[start == k].mean(axis=0) for k in range(K)])
        precisions = np.array([np.linalg.inv(np.cov(points[start == k].T, bias=True)) for k in range(K)])
        best = None
        for _ in range(3):
            t0 = time.perf_counter()
            gm = GaussianMixture(K, covariance_type="full", tol=1e-7, max_iter=200, weights_init=weights,
                                 means_init=means, precisions_init=precisions).fit(points)
            elapsed = time.perf_counter() - t0
            best = elapsed if best is None else min(best, elapsed)
        print(f"  K={K}: {best:.3f} s  iterations={gm.n_iter_}  loglik={gm.score(points) * len(points):.2f}")


if __name__ == "__main__":
    {"data": make_data, "sklearn": sklearn_times}[sys.argv[1]](sys.argv[2])
