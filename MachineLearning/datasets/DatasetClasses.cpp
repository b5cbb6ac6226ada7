/*
 * Adds the dataset loaders and savers, the text directory converter and the Count record to the
 * shared class registry under their class names, once per process.
 */
#include <mutex>

#include "MachineLearning/base/ClassRegistry.h"
#include "MachineLearning/datasets/CSVLoader.h"
#include "MachineLearning/datasets/Count.h"
#include "MachineLearning/datasets/Savers.h"
#include "MachineLearning/datasets/TextDirectoryConverter.h"
#include "MachineLearning/datasets/VeltoLoader.h"

namespace velto {

void registerDatasetClasses() {
  static std::once_flag once;
  // With call_once, later or concurrent calls return without registering any class a second time.
  std::call_once(once, [] {
    auto& registry = ClassRegistry::sharedRegistry();
    registry.registerClass<VeltoLoader>("VeltoLoader");
    registry.registerClass<CSVLoader>("CSVLoader");
    registry.registerClass<TextDirectoryConverter>("TextDirectoryConverter");
    registry.registerClass<VeltoSaver>("VeltoSaver");
    registry.registerClass<CSVSaver>("CSVSaver");
    registry.registerClass<Count>("Count");
  });
}

}  // namespace velto
