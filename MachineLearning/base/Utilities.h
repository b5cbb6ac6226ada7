#pragma once
// Shared routines of the workbench: tolerant comparisons, missing values,
// rounding, information measures, array statistics, index sorting and
// selection, normal and chi-square distributions, random draws, polynomial
// roots, and the quoting and number text used by every data text.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

class WorkbenchObject;  // MachineLearning/base/OptionHandler.h

// A failure with a name and a reason, thrown by the few routines that end the
// caller's action instead of showing an alert ("Sum is zeno", ...).
class NamedException : public std::runtime_error {
 public:
  NamedException(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_;
  std::string reason_;
};

// One complex root filled by the polynomial root finder.
struct cmplx {
  double r = 0.0;
  double i = 0.0;
};

class Utilities {
 public:
  using Index = std::vector<std::int64_t>;

  // The comparison tolerance.
  static constexpr double SMALL = 1e-8;

  // --- missing values and comparisons ---
  static bool isMissingValue(double value);
  static double missingValue();
  static bool eq(double a, double b);
  static bool gr(double a, double b);
  static bool sm(double a, double b);
  static bool grOrEq(double a, double b);
  static bool smOrEq(double a, double b);

  // --- rounding ---
  static std::int64_t round(double x);
  static std::int64_t probRound(double x);
  static double roundDouble(double value, std::int64_t afterDecimalPoint);

  // --- logarithms and information ---
  static double log2(double x);
  static double xlogx(std::int64_t n);
  static double info(const std::vector<double>& counts);
  static double probToLogOdds(double p);

  // --- array statistics ---
  static double sum(const std::vector<double>& values);
  static std::int64_t sumInt(const std::vector<double>& values);
  static double mean(const std::vector<double>& values);
  static double variance(const std::vector<double>& values);
  static std::int64_t maxIndex(const std::vector<double>& values);
  static std::int64_t minIndex(const std::vector<double>& values);
  // Throw NamedException "Sum is zeno" / "Sum is NaN".
  static void normalize(std::vector<double>& values);
  static void normalize(std::vector<double>& values, double sum);
  static std::vector<double> logs2probs(const std::vector<double>& logs);
  static double correlation(const std::vector<double>& y1, const std::vector<double>& y2, std::int64_t n);

  // --- sorting and selection over index arrays ---
  static Index sort(const std::vector<double>& values);
  static Index stableSort(const std::vector<double>& values);
  static Index sordouble(const std::vector<double>& values);
  static void quickSort(const std::vector<double>& values, Index& index, std::int64_t left, std::int64_t right);
  static std::int64_t partition(const std::vector<double>& values, Index& index, std::int64_t l, std::int64_t r);
  static std::int64_t select(const std::vector<double>& values, Index& index, std::int64_t left,
                             std::int64_t right, std::int64_t k);
  static double kthSmallestValue(const std::vector<double>& values, std::int64_t k);

  // --- other arithmetic ---
  static double hypot(double a, double b);
  static double square(double x);
  static std::uint64_t getFactorial(std::int64_t n);
  // Roots of sum(xcof[j] x^j), j = 0..m; cof is a work area; status 0 ok,
  // 1 m < 1, 2 m > 36, 3 no convergence, 4 leading coefficient 0.
  static int polrt(std::vector<double>& xcof, std::vector<double>& cof, int m, std::vector<cmplx>& root);

  // --- distributions ---
  static double pnorm(double x);
  static double pnorm(double x, double mean, double sd);
  static double dnorm(double x);
  static double dnorm(double x, double mean, double sd);
  static double dnormLog(double x);
  static double dnormLog(double x, double mean, double sd);
  static double pchisq(double x);
  static double pchisq(double x, double ncp);
  static double dchisq(double x);
  static double dchisq(double x, double ncp);
  static double dchisqLog(double x);
  static double dchisqLog(double x, double ncp);
  static std::vector<double> pnormArray(const std::vector<double>& values, double mean, double sd);
  static std::vector<double> dnormArray(const std::vector<double>& values, double mean, double sd);
  static std::vector<double> dnormLogArray(const std::vector<double>& values, double mean, double sd);
  static std::vector<double> pchisqArray(const std::vector<double>& values, double ncp);
  static std::vector<double> dchisqArray(const std::vector<double>& values, double ncp);
  static std::vector<double> dchisqLogArray(const std::vector<double>& values, double ncp);

  // --- random numbers (from the process-wide RandomSource) ---
  static double nextGaussian();
  static std::optional<std::vector<double>> rnorm(std::int64_t n, double mean, double sd);
  static std::optional<std::vector<double>> runiform(std::int64_t n, double min, double max);
  static std::vector<double> rchisq(std::int64_t n, double ncp);

  // --- quoting and escaping ---
  static std::string quote(std::string_view text);
  static std::string unquote(std::string_view text);
  static std::string backQuoteChars(std::string_view text);
  static std::string unbackQuoteChars(std::string_view text);
  static std::string convertNewLines(std::string_view text);

  // --- strings and numbers for report texts ---
  static std::string removeSubstring(std::string_view text, std::string_view substring);
  static std::string replaceSubstring(std::string_view text, std::string_view substring,
                                      std::string_view replaceString);
  static std::string fixStringLength(std::string_view text, std::int64_t length, bool right);
  static std::string padLeft(std::string_view text, std::int64_t length);
  static std::string padRight(std::string_view text, std::int64_t length);
  static std::string doubleToString(double value, std::int64_t afterDecimalPoint);
  static std::string doubleToString(double value, std::int64_t width, std::int64_t afterDecimalPoint);
  static std::string arrayToString(const std::vector<double>& values);

  // ==== option strings and object creation (dataset core) ====
  // Splits at blanks outside double quotes; a quoted part is unescaped.
  static std::vector<std::string> splitOptions(std::string_view quotedOptionString);
  // Joins the non-empty elements; an element with blanks or quotes is escaped and quoted.
  static std::string joinOptions(const std::vector<std::string>& optionArray);
  static std::int64_t getOptionPos(std::string_view name, const std::vector<std::string>* options);
  // The value of -name, taken out of the array; nullopt when absent or malformed.
  static std::optional<std::string> getOption(std::string_view name, std::vector<std::string>& options);
  static bool getFlag(std::string_view name, std::vector<std::string>& options);
  static void checkForRemainingOptions(const std::vector<std::string>& options);
  // The elements after "--" (blanked in the given array); nullopt without "--".
  static std::optional<std::vector<std::string>> partitionOptions(std::vector<std::string>& options);
  // A new object of the named class with the options applied; null (after an alert) for an unknown name.
  static std::unique_ptr<WorkbenchObject> forName(std::string_view expectedKind, std::string_view className,
                                                  std::vector<std::string>* options);
  // The exact inverse of backQuoteChars, in one left-to-right pass, so that an
  // escaped backslash followed by a letter stays a backslash and the letter.
  static std::string decodeEscapes(std::string_view text);
  // ==== end of option strings and object creation ====
};

}  // namespace velto
