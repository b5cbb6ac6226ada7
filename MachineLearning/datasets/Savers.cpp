/*
 * Fills in the format-specific parts of the two savers on top of AbstractFileSaver. headerText,
 * the per-row text and the batch text feed the base writers. writeBatch and writeIncremental pass
 * only their alert titles to writeBatchWith and writeIncrementalWith. Each resetOptions restores
 * the base options first and then its own extension. The CSV saver writes attribute names, then
 * one line per row.
 */
#include "MachineLearning/datasets/Savers.h"

#include "platform/core/Alert.h"

namespace velto {

void VeltoSaver::resetOptions() {
  AbstractFileSaver::resetOptions();
  // This runs after the base reset so that this extension is the one that stays.
  setFileExtension(".Velto");
}

std::string VeltoSaver::headerText() const {
  // The header is built in a separate dataset filled from m_instances, not from
  // m_instances->toString(), which batchText uses for the full text.
  InstancesDataset header;
  header.instances(*m_instances, 0);
  return header.toString();  // ends with the data keyword and a line end
}

void VeltoSaver::writeBatch() { writeBatchWith("Data save error"); }

void VeltoSaver::showWithoutDestination(const std::string& batch) { runAlert("Data Saving...", batch); }

void VeltoSaver::writeIncremental(const Instance* inst) {
  writeIncrementalWith(inst, {"Error Saving Data", "Data Headers", "Error Saving Data"});
}

void CSVSaver::resetOptions() {
  AbstractFileSaver::resetOptions();
  setFileExtension(".csv");
}

std::string CSVSaver::quoteField(std::string_view field) {
  // The empty check comes first so front() and back() are never called on an empty view. Quoting
  // "?" keeps a literal question mark apart from the bare ? that instanceToString writes for a
  // missing value.
  const bool needs = field.empty() || field == "?" || field.find_first_of(",;\t\"\n\r") != std::string_view::npos ||
                     field.front() == ' ' || field.back() == ' ';
  if (!needs) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    // Inner quotes are doubled: a"b becomes "a""b" once the outer quotes are added.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string CSVSaver::headerText() const {
  std::string out;
  // There is one comma-separated name per attribute, in the same column order that
  // instanceToString uses.
  for (std::int64_t i = 0; i < m_instances->numAttributes(); ++i) {
    if (i) out += ',';
    out += quoteField(m_instances->attributeIndex(i)->name());
  }
  return out + "\n";
}

std::string CSVSaver::instanceToString(const Instance& inst) const {
  std::string out;
  for (std::int64_t i = 0; i < inst.numValues(); ++i) {
    if (i) out += ',';
    if (inst.isMissing(i)) {
      out += '?';
      continue;
    }
    const InstancesDataset* d = inst.dataset();
    // A column is written as a number when there is no dataset, when it lies beyond the dataset's
    // attributes, or when its attribute is numeric.
    if (!d || i >= d->numAttributes() || d->attributeIndex(i)->type() == AttributeProperties::NUMERIC) {
      out += Utilities::doubleToString(inst.valueIndex(i), 6);
      continue;
    }
    // A string value that is absent becomes an empty field, which quoteField writes as "" so that
    // it differs from the ? used for missing.
    out += quoteField(inst.stringValueAttribute(*d->attributeIndex(i)).value_or(""));
  }
  return out;
}

std::string CSVSaver::batchText() const {
  std::string out = headerText();
  for (const auto& row : m_instances->enumerateInstances()) out += instanceToString(row) + "\n";
  return out;
}

void CSVSaver::writeBatch() { writeBatchWith("Output/Save File Error"); }

// Only the header line is shown; the batch argument is ignored.
void CSVSaver::showWithoutDestination(const std::string& /*batch*/) { runAlert("Output", headerText()); }

void CSVSaver::writeIncremental(const Instance* inst) {
  writeIncrementalWith(inst, {"Output/Save File Error", "Output", "Output/Save File"});
}

}  // namespace velto
