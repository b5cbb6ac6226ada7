"""pandas read_csv on the benchmark's CSV file: rows per second and peak memory."""
import resource
import sys
import time

import pandas

path = sys.argv[1]
start = time.perf_counter()
frame = pandas.read_csv(path, na_values=["?"])
elapsed = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(f"pandas.read_csv  rows={len(frame)}  time={elapsed * 1000:.0f} ms  "
      f"rows_per_s={len(frame) / elapsed / 1e6:.3f}M/s  peak_MB={peak:.0f}")
