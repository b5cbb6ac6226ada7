"""The peers of the numerics benchmark, on the same inputs: numpy (OpenBLAS /
LAPACK) for the product, the symmetric eigen decomposition, the SVD and the
covariance/correlation, and scikit-learn's LogisticRegression(lbfgs) on digits.

  peers.py --export DIR   writes DIR/digits.csv for the C++ benchmark
  peers.py DIR            times the peers on DIR's matrices
"""
import sys
import time

import numpy as np


def best_ms(f, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def main():
    if sys.argv[1] == "--export":
        from sklearn.datasets import load_digits
        d = load_digits()
        np.savetxt(sys.argv[2] + "/digits.csv", np.column_stack([d.data, d.target]), delimiter=",", fmt="%g")
        return
    directory = sys.argv[1]
    for n in (100, 400, 800):
        a = np.fromfile(f"{directory}/a{n}.bin").reshape(n, n)
        b = np.fromfile(f"{directory}/b{n}.bin").reshape(n, n)
        s = np.fromfile(f"{directory}/s{n}.bin").reshape(n, n)
        repeat = 5 if n < 800 else 3
        print(f"numpy n={n}: product {best_ms(lambda: a @ b, repeat):.2f} ms, "
              f"eigh {best_ms(lambda: np.linalg.eigh(s), repeat):.2f} ms, "
              f"svd {best_ms(lambda: np.linalg.svd(a), repeat):.2f} ms")
    x = np.fromfile(f"{directory}/x100000.bin").reshape(100000, 50)
    print(f"numpy 100000x50: cov {best_ms(lambda: np.cov(x, rowvar=False), 3):.2f} ms, "
          f"corrcoef {best_ms(lambda: np.corrcoef(x, rowvar=False), 3):.2f} ms")

    from sklearn.datasets import load_digits
    from sklearn.linear_model import LogisticRegression
    d = load_digits()
    start = time.perf_counter()
    clf = LogisticRegression(solver="lbfgs", multi_class="multinomial", C=1.0, fit_intercept=False,
                             max_iter=1000).fit(d.data, d.target)
    elapsed = time.perf_counter() - start
    print(f"sklearn LogisticRegression(lbfgs) digits: iterations {int(clf.n_iter_[0])}, {elapsed * 1000:.0f} ms")


if __name__ == "__main__":
    main()
