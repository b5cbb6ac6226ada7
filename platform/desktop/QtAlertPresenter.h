#pragma once
// Alerts as Qt message boxes: the title as the main text, the informative text
// below, the buttons in the given order (answers 1000, 1001, 1002, ...). The
// box is always shown on the GUI thread; a caller on another thread waits for
// the answer (so the GUI thread must not be waiting for that caller).
#include "platform/core/Alert.h"

namespace velto {

class QtAlertPresenter final : public AlertPresenter {
 public:
  int present(const Alert& alert) override;
};

}  // namespace velto
