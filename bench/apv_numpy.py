#!/usr/bin/env python3
"""What an analyst would write instead of an APV run: numpy, vectorised.

Health impact results of FUNCTIONS functions (a point estimate and POINTS percentiles) on a
grid of COLUMNS x ROWS cells are aggregated onto cells of PER x PER cells each (the
percentiles of each result sorted first), pooled with subjective weights 1 to FUNCTIONS
(rounded to two digits: each result's percentiles repeated in proportion, the sample sorted
and cut into POINTS medians of equal runs), valued with three valuations (A normal with means
8e6, 9e6 and 1e7 and a standard deviation of a tenth of them, at 100 Latin hypercube points,
times each percentile, cut into 100 medians) and the income growth factor 1.2, and pooled with
weights 1, 1, 1 (300 values cut into 100 medians).
Usage: apv_numpy.py COLUMNS ROWS PER FUNCTIONS POINTS   (defaults 400 250 8 10 20)
Prints the wall time of the computation alone, of its phases, and a checksum."""
import sys, time
import numpy as np
from scipy.stats import norm

cols, rows, per, funcs, points = (int(a) for a in (sys.argv[1:] + ["400", "250", "8", "10", "20"][len(sys.argv) - 1:])[:5])
rng = np.random.default_rng(1)
cells = cols * rows
pct = rng.gamma(2.0, 0.01, (cells, funcs, points)).astype(np.float32)
pe = pct.astype(np.float64).mean(axis=2)
column = np.repeat(np.arange(cols), rows)
row = np.tile(np.arange(rows), cols)
coarse_rows = -(-rows // per)
target = (column // per) * coarse_rows + row // per
coarse = -(-cols // per) * coarse_rows
valued_points = 100


def bin_medians(sample, bins):
    """The medians of BINS equal runs of each row of a sorted sample."""
    runs = sample.reshape(sample.shape[0], bins, -1)
    n = runs.shape[2]
    return runs[:, :, n // 2] if n % 2 else (runs[:, :, n // 2 - 1] + runs[:, :, n // 2]) / 2


t0 = time.perf_counter()
order = np.argsort(target, kind="stable")
held, starts = np.unique(target[order], return_index=True)
agg = np.zeros((coarse, funcs, points))
agg[held] = np.add.reduceat(np.sort(pct, axis=2)[order].astype(np.float64), starts, axis=0)
agg_pe = np.zeros((coarse, funcs))
agg_pe[held] = np.add.reduceat(pe[order], starts, axis=0)
t1 = time.perf_counter()
w = np.arange(1, funcs + 1, dtype=np.float64)
w /= w.sum()
counts = np.rint(w * 100).astype(int)
counts //= max(np.gcd.reduce(counts), 1)
sample = np.repeat(agg.astype(np.float32), counts, axis=1).reshape(coarse, -1)
sample.sort(axis=1)
pooled = bin_medians(sample, points)
pooled_pe = agg_pe @ w
t2 = time.perf_counter()
p = np.arange(1, valued_points + 1) / valued_points - 1 / (2 * valued_points)
means = np.array([8.0e6, 9.0e6, 1.0e7])
draws = means[:, None] * (1 + 0.1 * norm.ppf(p))[None, :]
growth = 1.2
products = (pooled[:, None, :, None] * draws[None, :, None, :]).astype(np.float32).reshape(coarse * 3, -1)
products.sort(axis=1)
valued = bin_medians(products, valued_points).reshape(coarse, -1) * growth
value_pe = pooled_pe[:, None] * means[None, :] * growth
valued.sort(axis=1)
pooled_value = bin_medians(valued, valued_points)
t3 = time.perf_counter()
print(f"cells {cells} onto {coarse}, functions {funcs}, points {points}: {t3 - t0:.3f} s; "
      f"phases aggregate={t1 - t0:.4f} pool={t2 - t1:.4f} value={t3 - t2:.4f} ; "
      f"checksum {pooled_value.sum():.6e} {value_pe.sum():.6e}")
