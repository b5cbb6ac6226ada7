/*
 * Holds the message tables for the three coded exception kinds and the out-of-line members of the
 * exception hierarchy. A code becomes text through lookup, which each kind's static text() calls
 * with its own table; CodedException::what and print reach that text through the virtual
 * tableText. Equality compares dynamic type plus message or code, never file or line. The free
 * helpers manage an ExceptionSlot, a unique_ptr owning one heap copy of an exception, and
 * rethrowCopy throws a copy under its concrete kind.
 */
#include "MachineLearning/MixModel/Utilities/KernelException.h"

#include <array>
#include <iostream>
#include <typeinfo>

namespace MixKernel {
namespace {

// Indexed by OtherError code, so position in the array is the code; inserting or reordering
// entries changes the meaning of codes already in use. Code 2 is the wrong-type text and code 4
// the not-implemented text.
constexpr std::array<const char*, 12> kOtherTexts = {
    "Bad Format",
    "Internal error (Null pointer)",
    "Error : trying to apply a method on a wrong matrix type ",
    "Error : when constructing an object by default",
    "non implemented method",
    "Internal MixKernel Error: bad MixKernelBinrayParameter Class",
    "Internal error in MixKernel sofware",
    "Function that is called is not yet implemented",
    "All tries got errors",
    "All models got errors",
    "XML features are not available",
    "Error occurred due to unknown reason.",
};

// Indexed by NumericError code in the same way; for example, code 7 yields "Variance matrix is non
// positive definite".
constexpr std::array<const char*, 25> kNumericTexts = {
    "int64_t limits reached",
    "Error : error in CEM_INIT initialization : in all tries occurs an error",
    "Error : error in SEM_MAX initialization : in all tries occurs an error",
    "Error : error in SMALL_EM initialization : in all tries occurs an error",
    "tabNk is not an integer",
    "SumF[i]=0 in multinomial case",
    "SumF[i]=0 in multinomial case. Please report this bug to MixKernel team !",
    "Variance matrix is non positive definite",
    "Matrix determinant null",
    "Problem in Random function call",
    "Null likelihood",
    "Probability (cf. NormPdf function) not between 0 and 1",
    "NEC criterion, the difference between log-likelihood for k and 1 cluster is null",
    "Empty mixture component",
    "A numeric error occured",
    "error in variance matrix condition number",
    "determinant of matrix too small", "determinant of matrix too small",
    "determinant of matrix too small", "determinant of matrix too small",
    "determinant of matrix too small", "determinant of matrix too small",
    "determinant of matrix too small", "determinant of matrix too small",
    "determinant of matrix too small",
};

// Indexed by InputError code, and the numbered comments mark every tenth position. Code 0 is the
// "No error" text that noErrorException carries.
constexpr std::array<const char*, 134> kInputTexts = {
    "No error", "Number of lines too large", "Number of lines too small", "Dimension size too large",
    "Dimension size too small", "Number of criterion too large", "Number of criterion too small",
    "Wrong criterion name/type", "List of number of clusters too large", "List of number of clusters too small",
    // 10
    "Number of models too large", "Number of models too small", "Wrong model name/type", "Wrong CVinitType",
    "Wrong DCVinitType", "Number of strategies too large", "Bad parameter number in Init",
    "Bad partition number in Init", "Number of strategies too small", "Wrong strategy initialization name",
    // 20
    "Error with USER initialization", "Number of algorithms too large", "Number of algorithms too small",
    "Wrong algorithm type", "Number of iterations too large", "Number of iterations too small",
    "Value of epsilon too small", "Value of epsilon too large", "Wrong data file name", "Wrong weight file name",
    // 30
    "Wrong parameter file name", "Wrong label file name", "Wrong label file name",
    "Wrong stopping rules for algorithm", "Wrong output mode type", "Wrong input file name",
    "Wrong number of paramaters for MixKernel call", "Bad writing \"NbLines\" key word",
    "Bad writing \"PbDimension\" key word", "Bad writing \"NbCriterion\" key word",
    // 40
    "Bad writing \"ListCriterion\" key word", "Bad writing \"NbNbCluster\" key word",
    "Bad writing \"ListNbCluster\" key word", "Bad writing \"NbModel\" key word",
    "Bad writing \"ListModel\" key word", "Bad writing \"NbStrategy\" key word",
    "Bad writing \"InitType\" key word", "Bad writing \"InitFile\" key word",
    "Bad writing \"NbAlgorithm\" key word", "Bad writing \"Algorithm\" key word",
    // 50
    "Bad writing \"StopRule\" key word", "Bad writing \"StopRuleValue\" key word",
    "Bad writing \"DataFile\" key word", "number of algoType too small",
    "strategyInitName incompatible with algoType", "Error when opening a output file",
    "Minimum number of modality is 2", "known partition is needed for M algorithm", "bad known partition",
    "the end of data file has been reached before reading all samples] verify nbSample or data file",
    // 60
    "Error : wrong number of known Partition in input object", "SubDimensionFree is too large",
    "SubDimensionFree is too small", "SubDimensionEqual is too large", "SubDimensionEqual is too small",
    "Error : weightTotal must be an integer", "Error : sub dimensions are not given for one or several models",
    "Error : input is not finalized", "Error : wrong number of algortihms if M or MAP are used",
    "Error : USER_PARTITION must be the initialisation if M is used",
    // 70
    "Error : USER must be the initialisation if MAP is used", "Error : partition must be complete",
    "Error : algorithm must be M", "Error : knownLabel And InitLabel must be equal",
    "Error : nbStrategy must be equal to 1", "Error : wrong number of knownLabel or InitLabel",
    "Error : error in USER_PARTITION initialization : Too many sample in InitPartition and too many cluster "
    "not repented",
    "Not available for prediction", "Bad Format",
    "Error in partition file : there is not enough lines in the file (nbSample is required)",
    // 80
    "wrong value in data set : use 1,2...nbModality", "Error in label file : the number of values bust be nbSample",
    "Error in proba file : there is not enough values in the file (nbSample*nbCluster is required)",
    "Error in label file : label must be between 1 and nbCluster",
    "Error : bad stop type with SEM : this algortihm must be stopped after a predefined number of iterations",
    "Error : bad algorithm in HD context : only M or MAP is available",
    "Error : given subDimensions in init file and input file are different",
    "Error : Wrong sub dimension type for given model",
    "Error : Missing required inputs (data, nbSample, pbDimension, tabNbCluster, nbNbCluster)",
    "Wrong criterion position in set",
    // 90
    "Wrong criterion position in get", "Wrong criterion position in insert", "Wrong criterion position in remove",
    "Wrong model position in set", "Wrong model position in get", "Wrong model position in insert",
    "Wrong model position in remove", "Wrong model position in set sub dimension equal",
    "Wrong model position in set sub dimension free", "SetSubDimensionEqual could not be called with this model",
    // 100
    "SetSubDimensionFree could not be called with this model", "wrong known partition position in set",
    "wrong known partition position in remove", "Error in setKnownPartition (impossible if nbNbCluster>1)",
    "Wrong strategy position in set or get method", "Number of tries in strategy too small",
    "Number of tries in strategy too large", "Number of tries in init too small",
    "Number of tries in init too large", "Epsilon in init too small",
    // 110
    "Epsilon in init too large", "Number of iterations in init too small", "Number of iterations in init too large",
    "Wrong number of tries in strategy", "Bad Initialization Partition",
    "Number of tries in strategy could not change", "Number of tries in init could not change",
    "Number of iterations in init could not change", "Epsilon in init could not change",
    "Stop name could not change in this context",
    // 120
    "Bad Criterion", "Bad Algorithm", "Bad Algorithm Stop Name", "Bad Input type",
    "MixKernelDAInput not implemented", "Wrong model Name", "known Partition is not available",
    "Too many WeightColumnDescription", "Bad Data Description", "Bad Label Description",
    // 130
    "Bad size of Column Description", "Bad size of Column Description", "wrong index in get method",
    "HD Models Are Not Available In Clustering Context",
};

// The bounds check turns any negative code, or any code at or past N, into a fixed fallback text
// instead of reading outside the array. With the 12 entries of kOtherTexts, for example, codes -1
// and 12 both give "Unknown error code".
template <std::size_t N>
const char* lookup(const std::array<const char*, N>& table, std::int32_t code) {
  if (code < 0 || static_cast<std::size_t>(code) >= N) return "Unknown error code";
  return table[static_cast<std::size_t>(code)];
}

}  // namespace

// Serves as the value that cloneNoError copies. As a namespace-scope object, it is constructed
// during static initialization.
const InputException noErrorException(0);

// Copies only the base part; each coded kind overrides clone so that its copy keeps its dynamic
// type.
std::unique_ptr<Exception> Exception::clone() const { return std::make_unique<Exception>(*this); }

// typeid on references yields dynamic types, so a base Exception never equals a derived one, even
// when their messages match.
bool Exception::isEqual(const Exception& other) const {
  return typeid(*this) == typeid(other) && message_ == other.message_;
}

// The base output is just what() followed by a blank line; coded kinds override print to add file,
// line and kind.
void Exception::print(std::ostream& out) const { out << what() << "\n\n"; }

// Dispatches through the left operand's isEqual. Both versions first compare typeid, so the result
// does not depend on operand order.
bool operator==(const Exception& a, const Exception& b) { return a.isEqual(b); }

// Ignores message_ and takes the text from the kind's table; for example, what() of an
// InputException with code 12 is "Wrong model name/type".
const char* CodedException::what() const noexcept { return tableText(code_); }

// The static_cast is sound only because the typeid test above guarantees that other has this
// object's dynamic type. Only codes are compared, so InputException("a.cpp", 10, 5) equals
// InputException(5).
bool CodedException::isEqual(const Exception& other) const {
  if (typeid(*this) != typeid(other)) return false;
  return code_ == static_cast<const CodedException&>(other).code_;
}

void CodedException::print(std::ostream& out) const {
  out << "In file: " << file_ << " at line: " << line_ << "\n";
  out << "MIXKERNEL ERROR (" << kindTitle() << " Error type " << code_ << ") :" << "\n";
  out << what();
  out << "\n\n";
}

// Static, so a caller can turn a code into text without building an exception; each kind's virtual
// tableText forwards here.
const char* InputException::text(std::int32_t code) { return lookup(kInputTexts, code); }
const char* NumericException::text(std::int32_t code) { return lookup(kNumericTexts, code); }
const char* OtherException::text(std::int32_t code) { return lookup(kOtherTexts, code); }

// Assigning a new unique_ptr destroys whatever exception the slot owned before, so each call
// replaces rather than leaks the previous copy.
void cloneNoError(ExceptionSlot& slot) { slot = noErrorException.clone(); }
void storeExceptionClone(ExceptionSlot& slot, const Exception& e) { slot = e.clone(); }
void deleteOwned(ExceptionSlot& slot) { slot.reset(); }
void printException(const ExceptionSlot& slot) {
  // An empty slot prints nothing.
  if (slot) slot->print(std::cout);
}

// Throwing e directly would copy only its static type, Exception, and lose the kind. The
// dynamic_cast chain picks the matching one of the three concrete kinds, so handlers for
// InputException, NumericException or OtherException still match; anything else is thrown as the
// base type.
void rethrowCopy(const Exception& e) {
  if (auto* p = dynamic_cast<const InputException*>(&e)) throw InputException(*p);
  if (auto* p = dynamic_cast<const NumericException*>(&e)) throw NumericException(*p);
  if (auto* p = dynamic_cast<const OtherException*>(&e)) throw OtherException(*p);
  throw Exception(e);
}

}  // namespace MixKernel
