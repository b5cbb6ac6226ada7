# r-cran-mclust peer: Mclust over g = 1..6 (VVV) and the time of one EM iteration.
suppressMessages(library(mclust))
x <- as.matrix(read.csv(commandArgs(TRUE)[1], header = FALSE))
total <- system.time(Mclust(x, G = 1:6, modelNames = "VVV", verbose = FALSE))[["elapsed"]]
z <- unmap(rep_len(1:6, nrow(x)))
it <- system.time(fit <- me(x, modelName = "VVV", z = z,
                            control = emControl(tol = c(0, 0), itmax = c(100, 100))))[["elapsed"]]
cat(sprintf("mclust Mclust: g=1..6 %.2f s; one EM iteration at g=6 %.2f ms\n", total, 1000 * it / 100))
