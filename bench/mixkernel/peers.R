# r-cran-mclust timings for the mixture-kernel benchmark: EM (me, VVV) from the
# same start partitions, and Mclust (VVV) with its own initialisation.
# Usage: Rscript peers.R DIR
suppressMessages(library(mclust))
folder <- commandArgs(trailingOnly = TRUE)[1]
X <- as.matrix(read.csv(file.path(folder, "points.csv"), header = FALSE))
# Stop rule as the kernel's: a change below 0.001 in the total log-likelihood (relative 1e-8 here), 200 iterations.
ctrl <- emControl(tol = c(1e-8, sqrt(.Machine$double.eps)), itmax = c(200, .Machine$integer.max))
cat("r-cran-mclust me(VVV), EM from the start partition\n")
for (K in 2:8) {
  start <- scan(file.path(folder, sprintf("start%d.csv", K)), quiet = TRUE)
  t <- min(sapply(1:3, function(r) system.time(fit <<- me(X, "VVV", unmap(start), control = ctrl))[["elapsed"]]))
  cat(sprintf("  K=%d: %.3f s  iterations=%d  loglik=%.2f\n", K, t, as.integer(attr(fit, "info")[1]), fit$loglik))
}
cat("r-cran-mclust Mclust(VVV), its own hierarchical start on a 2000-row subset\n")
set.seed(1)
for (K in 2:8) {
  t <- system.time(fit <- Mclust(X, G = K, modelNames = "VVV", initialization = list(subset = sample(nrow(X), 2000)),
                                 verbose = FALSE))[["elapsed"]]
  cat(sprintf("  K=%d: %.3f s  loglik=%.2f\n", K, t, fit$loglik))
}
