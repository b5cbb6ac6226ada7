/*
 * Checks the mixture error table against its fixed list of positions, codes and advice texts. For
 * each position it checks the text prefix, the code lookup, the reverse lookup from code to
 * position, and that showing it raises exactly one informational alert with a single "Ok" button.
 * A second test covers position 0 and positions past the table, which show nothing.
 */
#include "EmfitTestSupport.h"
#include "emfit/MixtureErrors.h"

using namespace emfit_test;

TEST(MixtureErrors, EveryPositionShowsOneAlertWithItsTexts) {
  struct Case {
    std::uint32_t position;
    std::int64_t code;
    const char* advice;
  };
  // Positions 1 to 22 map to non-contiguous codes, and the negative codes are warnings. Advice
  // texts are compared exactly, spacing and spelling included, for example the leading space at
  // position 8.
  const Case cases[] = {
      {1, 1, "Review number of segments or covariance structure"},
      {2, 2, "Review number of segments or covariance structure"},
      {3, 4, "Review number of segments or covariance structure"},
      {4, 5, "Review number of segments or covariance structure"},
      {5, 6, "Review the initial partition"},
      {6, 11, "Review the size of the data or covariance structure"},
      {7, 12, "Review the number of variables"},
      {8, 13, " Review the number of variables, data size, number of segments, number of iterations.etc. You may "
              "also be using unvailable opton"},
      {9, 14, "Review the number of segments"},
      {10, 15, "Review the number of segments"},
      {11, 21, "Reduce the number number of segments or the starting method"},
      {12, 22, "Reduce the number number of segments or the starting method."},
      {13, 23, "Review segmentation method."},
      {14, 24, "Review segmentation method."},
      {15, 25, "Review segmentation method."},
      {16, 31, "Review starting method or review data and covariance structure."},
      {17, 40, "Review segmentation method or check your system."},
      {18, 50, "Review segmentation method or check your system."},
      {19, 60, "Review segmentation method or check your system."},
      {20, -41, "Warning: may need to review segmentation method."},
      {21, -53, "Warning: may need to teview segmentation method."},
      {22, -111, "Warning: may need to review segmentation method or  these points points will have -1 as segment"},
  };
  auto recorder = std::make_shared<velto::RecordingAlertPresenter>();
  velto::ScopedAlertPresenter scoped(recorder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // Cleared per case so that the count of one checks only this position's alert.
    recorder->clear();
    const std::string text = mixtureErrorText(c.position);
    // For example, position 3 must give text beginning "4 - ".
    EXPECT_TRUE(velto::text::startsWith(text, std::to_string(c.code) + " - ")) << text;
    EXPECT_EQ(mixtureErrorCode(c.position), c.code);
    EXPECT_EQ(mixtureMessagePosition(c.code), static_cast<int>(c.position));
    showMixtureError(c.position);
    ASSERT_EQ(recorder->count(), 1u);
    const velto::Alert alert = recorder->shown()[0];
    EXPECT_EQ(alert.messageText, "VeltoMarketScope Error in Segmentation: " + text);
    EXPECT_EQ(alert.informativeText, c.advice);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Ok"});
    EXPECT_EQ(alert.style, velto::AlertStyle::Informational);
  }
}

TEST(MixtureErrors, PositionZeroAndOutOfRange) {
  auto recorder = std::make_shared<velto::RecordingAlertPresenter>();
  velto::ScopedAlertPresenter scoped(recorder);
  EXPECT_EQ(mixtureErrorText(0), "0 - No Error");
  EXPECT_EQ(mixtureErrorText(3), "4 - Nullity = 0");
  EXPECT_EQ(mixtureErrorText(4), "5 - Determinant = 0");
  // Position 0 still raises an alert, but with the bare text "No Error" rather than the "0 - No
  // Error" table text and no advice.
  showMixtureError(0u);
  ASSERT_EQ(recorder->count(), 1u);
  EXPECT_EQ(recorder->shown()[0].messageText, "No Error");
  EXPECT_EQ(recorder->shown()[0].informativeText, "");
  EXPECT_EQ(mixtureErrorText(23), "");
  showMixtureError(23u);
  // Neither out-of-range call may add an alert, so the count stays at the one from position 0.
  showMixtureError(1000u);
  EXPECT_EQ(recorder->count(), 1u);
}
