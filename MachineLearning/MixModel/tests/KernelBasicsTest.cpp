// Exceptions, names and codes, the random generator, number I/O and the kernel matrices.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

#include "MachineLearning/MixModel/Matrix/KernelMatrix.h"
#include "MachineLearning/MixModel/Utilities/KernelException.h"
#include "MachineLearning/MixModel/Utilities/KernelNames.h"
#include "MachineLearning/MixModel/Utilities/KernelRandom.h"
#include "MachineLearning/MixModel/tests/TestSupport.h"

using namespace MixKernel;
using mixtest::codeOf;
using mixtest::inputCode;
using mixtest::otherCode;

namespace {

// Sends Exception::print to a string stream, so a test can compare the whole printed report,
// trailing blank line included, as one string.
std::string printed(const Exception& e) {
  std::ostringstream out;
  e.print(out);
  return out.str();
}

// Sets the global hexNumericIO flag back to decimal when the test scope ends, however the test
// leaves it, so later tests that write numbers do not start in hexadecimal mode.
struct FlagsGuard {
  ~FlagsGuard() { hexNumericIO = 0; }
};

}  // namespace

TEST(KernelExceptionTest, PrintFormatOfEveryKind) {
  EXPECT_EQ(printed(InputException(0)),
            "In file: Defaulter at line: 0\nMIXKERNEL ERROR (Input Error type 0) :\nNo error\n\n");
  EXPECT_EQ(printed(InputException("F", 57, 12)),
            "In file: F at line: 57\nMIXKERNEL ERROR (Input Error type 12) :\nWrong model name/type\n\n");
  EXPECT_EQ(printed(NumericException("G", 3, 13)),
            "In file: G at line: 3\nMIXKERNEL ERROR (Numeric Error type 13) :\nEmpty mixture component\n\n");
  EXPECT_EQ(printed(OtherException(2)),
            "In file: Defaulter at line: 0\nMIXKERNEL ERROR (Other Error type 2) :\n"
            "Error : trying to apply a method on a wrong matrix type \n\n");
}

// Several codes share one text, as 31 and 32 or 130 and 131 do, so lookup must go by exact code
// and not by distinct messages.
TEST(KernelExceptionTest, TablesHaveEveryCode) {
  const struct {
    std::int32_t code;
    const char* text;
  } inputs[] = {{31, "Wrong label file name"},
                {32, "Wrong label file name"},
                {37, "Bad writing \"NbLines\" key word"},
                {59, "the end of data file has been reached before reading all samples] verify nbSample or data file"},
                {88, "Error : Missing required inputs (data, nbSample, pbDimension, tabNbCluster, nbNbCluster)"},
                {130, "Bad size of Column Description"},
                {131, "Bad size of Column Description"},
                {133, "HD Models Are Not Available In Clustering Context"}};
  for (const auto& c : inputs) EXPECT_STREQ(InputException(c.code).what(), c.text) << c.code;
  // Every input code from 0 through 133 must have its own entry; a missing one would fall back to
  // the "Unknown error code" text.
  for (std::int32_t code = 0; code <= 133; ++code) EXPECT_STRNE(InputException(code).what(), "Unknown error code");
  for (std::int32_t code = 16; code <= 24; ++code)
    EXPECT_STREQ(NumericException(code).what(), "determinant of matrix too small");
  EXPECT_STREQ(NumericException(0).what(), "int64_t limits reached");
  EXPECT_STREQ(NumericException(15).what(), "error in variance matrix condition number");
  EXPECT_STREQ(OtherException(11).what(), "Error occurred due to unknown reason.");
  EXPECT_STREQ(OtherException(0).what(), "Bad Format");
}

// Equality looks only at exception kind and code. The same code of another kind differs, while a
// different file and line with the same code compare equal.
TEST(KernelExceptionTest, EqualityClonesAndSlots) {
  EXPECT_NE(InputException(12), NumericException(12));
  EXPECT_EQ(InputException("a", 1, 12), InputException("b", 2, 12));
  EXPECT_NE(InputException(12), InputException(13));
  std::unique_ptr<Exception> copy;
  {
    // The original is destroyed at the end of this block, so the sourceFile check afterwards shows
    // the clone does not depend on the original's lifetime.
    const NumericException original("file", 9, 13);
    copy = original.clone();
    EXPECT_EQ(*copy, original);
  }
  EXPECT_EQ(copy->sourceFile(), "file");
  // The slot owns one exception. cloneNoError fills it with the no-error exception,
  // storeExceptionClone replaces it with a clone of the argument, and deleteOwned releases it and
  // leaves the slot null.
  ExceptionSlot slot;
  cloneNoError(slot);
  EXPECT_EQ(*slot, noErrorException);
  storeExceptionClone(slot, OtherException(8));
  EXPECT_STREQ(slot->what(), "All tries got errors");
  deleteOwned(slot);
  EXPECT_EQ(slot, nullptr);
}

TEST(KernelNamesTest, AllModelNamesRoundTrip) {
  // Model codes run from 0 to 93, and each printed name must parse back to the same code, so two
  // codes sharing a name would fail here.
  for (ModelName code = 0; code < 94; ++code) {
    const std::string text = modelNameToString(code);
    EXPECT_EQ(stringToModelName(text), code) << text;
  }
  EXPECT_EQ(modelTypeToString(ModelType(-1, 0)), "UNKNOWN_MODEL_TYPE");
  EXPECT_EQ(stringToModelName("Gaussian_pk_Lk_C"), 21);
  // Parsing is case sensitive. Lower-case "gaussian" is refused with input code 12, the same code
  // as for an unknown name or for code 94, one past the table end.
  EXPECT_EQ(inputCode([] { stringToModelName("gaussian_pk_Lk_C"); }), 12);
  EXPECT_EQ(inputCode([] { stringToModelName("UNKNOWN_MODEL_NAME"); }), 12);
  EXPECT_EQ(inputCode([] { modelNameToString(94); }), 12);
  EXPECT_EQ(modelNameToString(28), "Gaussian_HD_p_AkjBkQkDk");
  EXPECT_EQ(modelNameToString(53), "Binary_pk_Ekjh");
  EXPECT_EQ(modelNameToString(93), "Heterogeneous_p_Ekjh_Lk_Bk");
}

TEST(KernelNamesTest, OtherTablesRoundTrip) {
  // Criterion and algorithm codes cover 0 to 4 and stop rules 0 to 2. Outside these ranges the
  // to-string direction returns an empty string instead of throwing. Unknown text throws input
  // codes 120, 121 and 122 respectively.
  for (CriterionName c = 0; c <= 4; ++c) EXPECT_EQ(stringToCriterionName(criterionNameToString(c)), c);
  for (AlgoName a = 0; a <= 4; ++a) EXPECT_EQ(stringToAlgoName(algoNameToString(a)), a);
  for (AlgoStopName s = 0; s <= 2; ++s) EXPECT_EQ(stringToStopRule(algoStopNameToString(s)), s);
  EXPECT_EQ(criterionNameToString(7), "");
  EXPECT_EQ(inputCode([] { stringToCriterionName("UNKNOWN_CRITERION_NAME"); }), 120);
  EXPECT_EQ(inputCode([] { stringToAlgoName("XEM"); }), 121);
  EXPECT_EQ(inputCode([] { stringToStopRule("NO_STOP_NAME"); }), 122);
  EXPECT_EQ(stringToStrategyInitName("USER"), RANDOM);
  EXPECT_EQ(stringToStrategyInitName("PARAMETER"), USER);
  EXPECT_EQ(stringToStrategyInitName("PARTITION"), USER_PARTITION);
  EXPECT_EQ(stringToStrategyInitName("SEM_MAX"), SEM_MAX);
  EXPECT_EQ(strategyInitNameToString(USER), "USER");
  EXPECT_EQ(strategyInitNameToString(9), "");
}

TEST(KernelNamesTest, FamiliesAndProportions) {
  // A code of -1 counts as having free proportions and, further down, as quantitative data.
  EXPECT_FALSE(hasFreeProportion(4));
  EXPECT_TRUE(hasFreeProportion(8));
  EXPECT_TRUE(hasFreeProportion(54));
  EXPECT_FALSE(hasFreeProportion(74));
  EXPECT_TRUE(hasFreeProportion(-1));
  EXPECT_TRUE(isFreeSubDimension(30));
  EXPECT_FALSE(isFreeSubDimension(32));
  EXPECT_EQ(modelDataType(44), QualitativeData);
  EXPECT_EQ(modelDataType(60), HeterogeneousData);
  EXPECT_EQ(modelDataType(-1), QuantitativeData);
}

TEST(KernelNamesTest, ModelTypeSubDimensionsAndTexts) {
  // Code 32 accepts one equal sub-dimension and refuses per-cluster values (100). Code 30 accepts
  // per-cluster values and refuses an equal one (99). A cluster index equal to K, here 3 of 3, is
  // out of range (98).
  ModelType equal(32, 3);
  equal.setSubDimensionEqual(2);
  EXPECT_EQ(inputCode([] { ModelType(30, 3).setSubDimensionEqual(2); }), 99);
  EXPECT_EQ(inputCode([] { ModelType(32, 3).setSubDimensionFree(1, 0); }), 100);
  EXPECT_EQ(inputCode([] { ModelType(30, 3).setSubDimensionFree(1, 3); }), 98);
  ModelType free(30, 2);
  free.setSubDimensionFree(4, 0);
  free.setSubDimensionFree(5, 1);
  const ModelType copy(free);
  std::ostringstream written;
  // The free form writes the name, a header line, one sub-dimension per line in cluster order,
  // then a blank line. The equal form writes a single "subDimensionEqual = " line.
  copy.write(written);
  EXPECT_EQ(written.str(), "Gaussian_HD_p_AkjBkQkD\nsubDimensionFree : \n4\n5\n\n");
  std::ostringstream equalText;
  equal.write(equalText);
  EXPECT_EQ(equalText.str(), "Gaussian_HD_p_AkjBQkD\nsubDimensionEqual = 2\n");
  std::ostringstream report;
  ModelType(8, 2).print(report);
  EXPECT_EQ(report.str(), "\t\t\tModel Type : Gaussian Diagonal Model :  pk_L_B\n\t\t\t----------\n\n");
  std::ostringstream error;
  // modelDataType classes code 60 as heterogeneous data, yet print has no text for it and reports
  // "Model Type Error".
  ModelType(60, 2).print(error);
  EXPECT_EQ(error.str(), "\t\t\tModel Type : Model Type Error\n\t\t\t----------\n\n");
}

TEST(KernelNamesTest, NumbersInDecimalAndHexadecimal) {
  FlagsGuard guard;
  std::ostringstream decimal;
  // In decimal mode the value is followed by the separator and then a tab. With hexNumericIO at 1
  // the double is written as sixteen hexadecimal digits, and getDoubleFromStream reads that form
  // back to exactly the same value.
  putDoubleInStream(decimal, 2.5, " ");
  EXPECT_EQ(decimal.str(), "2.5 \t");
  hexNumericIO = 1;
  std::ostringstream hex;
  putDoubleInStream(hex, 1.0, " ");
  EXPECT_EQ(hex.str(), "3ff0000000000000 \t");
  std::istringstream in("3ff0000000000000 \t");
  EXPECT_EQ(getDoubleFromStream(in), 1.0);
}

TEST(KernelNamesTest, SortWithCompanions) {
  double keys[] = {3, 1, 2};
  Int64 companions[] = {30, 10, 20};
  // The last two arguments are inclusive indices, so 0..2 sorts all three keys. Each companion
  // moves with its key, so 30 ends last beside 3.
  quickSortWithOrder(keys, companions, 0, 2);
  EXPECT_EQ(std::vector<double>(keys, keys + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<Int64>(companions, companions + 3), (std::vector<Int64>{10, 20, 30}));
  std::vector<double> many;
  std::vector<Int64> ids;
  for (int i = 0; i < 100; ++i) {
    // Because 101 is prime and i stays below it, i*37 mod 101 gives 100 distinct keys (i = 3 gives
    // 111 mod 101 = 10). Every id can therefore be checked against the key it started with.
    many.push_back(static_cast<double>((i * 37) % 101));
    ids.push_back(i);
  }
  quickSortWithOrder(many.data(), ids.data(), 0, 99);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<double>((ids[i] * 37) % 101), many[i]);
  // A callable that throws nothing yields the -100 sentinel.
  EXPECT_EQ(otherCode([] {}), -100);
  // 0.0 raised to 0.5 is zero, so the call throws the exception object it was given.
  EXPECT_THROW(powAndCheckIfNotNull(0.0, 0.5, NumericException(8)), NumericException);
}

TEST(KernelRandomTest, ReferenceDraws) {
  // The start-up state: the very first draws of the process.
  setRandomState(987654321u, 123456789u);
  // With the state pinned, every draw is exact, so plain equality on doubles is meaningful. The
  // seeding calls return a double, and the next uniformRandom continues from the state they set.
  EXPECT_EQ(uniformRandom(), 0.3324161212223832);
  EXPECT_EQ(uniformRandom(), 0.6666208855797838);
  EXPECT_EQ(uniformRandom(), 0.6431407744752343);
  EXPECT_EQ(seedRandomFromInteger(0), 0.33809604017413375);
  EXPECT_EQ(uniformRandom(), 0.8670200349566757);
  EXPECT_EQ(seedRandom(1), 0.3453891308190017);
  EXPECT_EQ(uniformRandom(), 0.6941819139202845);
  // Seed n is the position of (A, C) in a triangular enumeration of pairs.
  const std::pair<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> states[] = {
      {0, {0, 0}}, {1, {0, 1}}, {2, {1, 0}}, {3, {0, 2}}, {4, {1, 1}}, {5, {2, 0}}};
  // For each seed, the value seedRandomFromInteger returns must equal the first draw after setting
  // the listed pair by hand. Seed 4, for example, must behave as state (1, 1).
  for (const auto& [seed, state] : states) {
    const double seeded = seedRandomFromInteger(seed);
    setRandomState(state.first, state.second);
    EXPECT_EQ(uniformRandom(), seeded) << seed;
  }
  // Same seed, same sequence; large seeds do not overflow.
  seedRandom(2147483647);
  const double x = uniformRandom();
  seedRandom(2147483647);
  EXPECT_EQ(uniformRandom(), x);
  EXPECT_GE(x, 0.0);
  EXPECT_LE(x, 1.0);
}

TEST(KernelMatrixTest, RefusalsFollowTheKindTable) {
  GeneralMatrix general(2);
  SymmetricMatrix symmetric(2);
  DiagMatrix diagonal(2);
  SphericalMatrix spherical(2);
  double t = 0;
  // Each kind refuses operations meant for another kind with OtherException 2, the
  // wrong-matrix-type error printed above, or with code 4. The call runs inside otherCode so the
  // throw is caught and its code compared.
  EXPECT_EQ(otherCode([&] { general.computeTrace(); }), 4);
  EXPECT_EQ(otherCode([&] { general.putSphericalValue(t); }), 2);
  EXPECT_EQ(otherCode([&] { symmetric.assignMultipliedBy(diagonal, 2); }), 4);
  EXPECT_EQ(otherCode([&] { symmetric.getSphericalValue(); }), 2);
  EXPECT_EQ(otherCode([&] { diagonal.getSymmetricStore(); }), 2);
  EXPECT_EQ(otherCode([&] { diagonal.addDividedBy(symmetric, 1); }), 4);
  EXPECT_EQ(otherCode([&] { spherical.getDiagonalStore(); }), 2);
  EXPECT_EQ(otherCode([&] { symmetric.assignMatrix(general); }), 2);
  // For a symmetric matrix, the general-store accessor returns the same pointer as the packed
  // symmetric store.
  EXPECT_EQ(symmetric.getGeneralStore(), symmetric.getSymmetricStore());
}

TEST(KernelMatrixTest, ValuesAcrossKinds) {
  DiagMatrix d(3);
  const double diag[] = {1, 2, 3};
  d.setDiagonalStore(diag);
  double t = 0;
  // Diagonal (1, 2, 3) has spherical value 2, the mean of its entries (6 / 3). A symmetric copy of
  // it gives the same value, and its determinant is the product 1*2*3 = 6.
  EXPECT_EQ(d.putSphericalValue(t), 2.0);
  SymmetricMatrix s(3, 0.0);
  s.assignMatrix(d);
  EXPECT_EQ(s.putSphericalValue(t), 2.0);
  EXPECT_DOUBLE_EQ(s.computeDeterminant(NumericException(16)), 6.0);
  const double v[] = {1, 1, 1};
  s.addWeightedOuterProduct(v, 1.0);  // diag(1,2,3) + 11'
  // With v all ones, v'Dv = 1+2+3 = 6, and the rank-one term adds (v'v)^2 = 9, giving 15.
  EXPECT_DOUBLE_EQ(s.quadraticForm(v), 6.0 + 9.0);
  std::unique_ptr<KernelMatrix> inverse;
  s.computeInverse(inverse);
  const FullArray full = s.toFullArray();
  const FullArray inv = inverse->toFullArray();
  // Multiplying the matrix by its computed inverse must give the identity to within 1e-12 in every
  // entry.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += full[i][k] * inv[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
    }
  SphericalMatrix sp(3, 0.0);
  // A spherical copy of the diagonal keeps only the mean value 2, so its determinant is 2^3 = 8,
  // not the 6 of the diagonal.
  sp.assignMatrix(d);
  EXPECT_EQ(sp.getSphericalValue(), 2.0);
  EXPECT_DOUBLE_EQ(sp.computeDeterminant(NumericException(16)), 8.0);
}

TEST(KernelMatrixTest, SmallDeterminantsThrowTheCallersError) {
  // Three failing cases: an all-zero diagonal, a symmetric matrix with negative determinant, and a
  // diagonal of 1e-200 whose product 1e-400 is below the double range. Each must throw the
  // NumericException passed in, with its code 19 intact.
  DiagMatrix zero(2, 0.0);
  SymmetricMatrix negative(2, 1.0);
  const double store[] = {1, 2, 1};  // [[1,2],[2,1]] has determinant -3
  negative.setSymmetricStore(store);
  DiagMatrix tiny(2, 1e-200);
  for (const KernelMatrix* m : {static_cast<const KernelMatrix*>(&zero), static_cast<const KernelMatrix*>(&negative),
                                static_cast<const KernelMatrix*>(&tiny)}) {
    try {
      m->computeDeterminant(NumericException(19));
      ADD_FAILURE() << "no exception";
    } catch (const NumericException& e) {
      EXPECT_EQ(e.code(), 19);
    }
  }
}

TEST(KernelMatrixTest, EigenDecompositionSortedDecreasing) {
  SymmetricMatrix s(3, 0.0);
  // The packed store lists the lower triangle row by row: (0,0), (1,0), (1,1), (2,0), (2,1),
  // (2,2).
  const double store[] = {2, 1, 2, 0, 0, 5};  // [[2,1,0],[1,2,0],[0,0,5]]
  s.setSymmetricStore(store);
  DiagMatrix values(3);
  GeneralMatrix vectors(3);
  // The block [[2,1],[1,2]] has eigenvalues 3 and 1, and the lone diagonal entry gives 5. They
  // must come back in decreasing order, and O diag O' must rebuild every packed entry.
  s.eigenDecomposition(values, vectors);
  EXPECT_NEAR(values.at(0), 5.0, 1e-12);
  EXPECT_NEAR(values.at(1), 3.0, 1e-12);
  EXPECT_NEAR(values.at(2), 1.0, 1e-12);
  SymmetricMatrix rebuilt(3, 0.0);
  rebuilt.assignScaledOSOt(1.0, vectors, values);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rebuilt.getSymmetricStore()[i], store[i], 1e-12);
  EXPECT_NEAR(s.traceWithOSinvOt(vectors, values), 3.0, 1e-12);  // trace(A A^-1)
}

TEST(KernelMatrixTest, WriteAndReadBack) {
  SymmetricMatrix s(2, 0.0);
  const double store[] = {1.5, 0.25, 4};
  s.setSymmetricStore(store);
  std::ostringstream out;
  // write prints the full square matrix, each row led by a tab and each value followed by " \t".
  // The string argument does not appear in the output, and readFromStream parses that text back to
  // the same matrix.
  s.write(out, "ignored");
  EXPECT_EQ(out.str(), "\t1.5 \t0.25 \t\n\t0.25 \t4 \t\n");
  std::istringstream in(out.str());
  SymmetricMatrix back(2);
  back.readFromStream(in);
  EXPECT_EQ(back.toFullArray(), s.toFullArray());
}
