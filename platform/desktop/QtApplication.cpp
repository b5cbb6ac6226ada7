/*
 * Owns the process's QApplication behind a pimpl, sets the organization, application name and
 * version Qt reports, and runs the Qt event loop.
 */
#include "platform/desktop/QtApplication.h"

#include <QApplication>

#include "platform/foundation/MainQueue.h"

namespace velto {

struct QtApplication::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

QtApplication::QtApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
  QCoreApplication::setOrganizationName("Velto");
  QCoreApplication::setApplicationName("VeltoMarketScope");
  QCoreApplication::setApplicationVersion("0.1.0");
  // Claims this thread as main, replacing any thread claimed before the QApplication existed.
  MainQueue::markCurrentThreadAsMain();
}

QtApplication::~QtApplication() = default;

int QtApplication::exec() { return QApplication::exec(); }

}  // namespace velto
