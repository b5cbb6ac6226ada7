/*
 * Maps the EM program's messages between table positions and numeric error codes, and shows them
 * as alerts. kRows is ordered like the MixtureMessage positions, so a position indexes a row
 * directly, while mixtureMessagePosition searches the rows for a code. Every lookup by position
 * checks it against kMixtureMessageCount and returns an empty string or 0 past the table.
 * showMixtureError builds the alert title from the row text and uses its advice as the body.
 */
#include "emfit/MixtureErrors.h"

#include "platform/core/Alert.h"

namespace velto::emfit {
namespace {

// One message: its numeric code, a text that begins with that code, and an advice line.
struct Row {
  std::int64_t code;
  const char* text;
  const char* advice;
};

// Row order must match MixtureMessage, since positions index this array; e.g. position 3 holds
// code 4 and position 20 holds code -41.
constexpr Row kRows[kMixtureMessageCount] = {
    {0, "0 - No Error", ""},
    {1, "1 - Covariance matrix (information or inverse) pivot zero (ie close to singular)",
     "Review number of segments or covariance structure"},
    {2, "2 - Covariance matrix (information or inverse) is not positive semi-definite",
     "Review number of segments or covariance structure"},
    {4, "4 - Nullity = 0", "Review number of segments or covariance structure"},
    {5, "5 - Determinant = 0", "Review number of segments or covariance structure"},
    {6, "6 - Input partition incorrect", "Review the initial partition"},
    {11, "11 - Number of data points too big for this compilation",
     "Review the size of the data or covariance structure"},
    {12, "12 - Number of data variables too big for this compilation", "Review the number of variables"},
    {13, "13 - UnspecifiedError",
     " Review the number of variables, data size, number of segments, number of iterations.etc. You "
     "may also be using unvailable opton"},
    {14, "14 - Maximum Number of clusters too big for this compilation", "Review the number of segments"},
    {15, "15 - Number of clusters too big for this compilation", "Review the number of segments"},
    {21, "21 - Not enough points in cluster at initial estimation stage",
     "Reduce the number number of segments or the starting method"},
    {22, "22 - No points allocated to cluster during an EM iteration",
     "Reduce the number number of segments or the starting method."},
    {23, "23 - Problem in the generation of a bootstrap sample", "Review segmentation method."},
    {24, "24 - Problem in the generation of a standard error sample", "Review segmentation method."},
    {25, "25 - Estimated Nu value when fitting T's is < or equal to Zero", "Review segmentation method."},
    {31, "31 - No stable starting solution could be found",
     "Review starting method or review data and covariance structure."},
    {40, "40 - Random number generator not working", "Review segmentation method or check your system."},
    {50, "50 - Error - Input file (for initial partition) missing or corrupt",
     "Review segmentation method or check your system."},
    {60, "60 - Error - Output file (for Bootstrap or Standard Error) missing or corrupt",
     "Review segmentation method or check your system."},
    {-41, "-41 - Warning : k-means reached maximum number of iterations",
     "Warning: may need to review segmentation method."},
    {-53, "-53 - Warning : Estimated Nu value when fitting T's limited to 300",
     "Warning: may need to teview segmentation method."},
    {-111, "-111 - Warning : Some points have zero likelihood",
     "Warning: may need to review segmentation method or  these points points will have -1 as segment"},
};

}  // namespace

// Positions at or past kMixtureMessageCount give an empty string instead of reading past the
// table.
std::string mixtureErrorText(std::uint32_t position) {
  return position < kMixtureMessageCount ? kRows[position].text : std::string();
}

std::string mixtureErrorAdvice(std::uint32_t position) {
  return position < kMixtureMessageCount ? kRows[position].advice : std::string();
}

// Returns 0 past the table, the same code as the no-error row.
std::int64_t mixtureErrorCode(std::uint32_t position) {
  return position < kMixtureMessageCount ? kRows[position].code : 0;
}

// Linear search over the rows; each code appears once, so the match is unique, e.g. code -41 gives
// position 20 and code 3 gives -1.
int mixtureMessagePosition(std::int64_t code) {
  for (std::uint32_t i = 0; i < kMixtureMessageCount; ++i)
    if (kRows[i].code == code) return static_cast<int>(i);
  return -1;
}

void showMixtureError(std::uint32_t position) {
  // Out-of-range positions show no alert.
  if (position >= kMixtureMessageCount) return;
  // Position 0 gets a plain no-error alert without the segmentation prefix or advice.
  if (position == 0) {
    runAlert("No Error", "", {"Ok"}, AlertStyle::Informational);
    return;
  }
  runAlert("VeltoMarketScope Error in Segmentation: " + mixtureErrorText(position), kRows[position].advice,
           {"Ok"}, AlertStyle::Informational);
}

// The caller's message becomes the title; the body is the same fixed advice for every failure.
void showSegmentationFailure(const std::string& message) {
  runAlert(message,
           "The segmentation failed- Review the number of segments or the covariance structure- usually the "
           "expectation is unequal variance.",
           {"Ok"}, AlertStyle::Informational);
}

}  // namespace velto::emfit
