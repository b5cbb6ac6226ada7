#pragma once
// Savers of the own text format and of comma-separated text.
#include "MachineLearning/datasets/Converters.h"

namespace velto {

class VeltoSaver : public AbstractFileSaver {
 public:
  VeltoSaver() { FILE_EXTENSION = ".Velto"; }
  std::string className() const override { return "VeltoSaver"; }
  static std::string globalInfo() { return "Writes to a destination that is in Velto (own dataset text) format. "; }
  static std::string getFileDescription() { return "Velto data files"; }
  void resetOptions() override;
  void writeBatch() override;
  void writeIncremental(const Instance* inst) override;

 protected:
  std::string headerText() const override;
  std::string rowText(const Instance& inst) const override { return inst.toString(); }
  std::string batchText() const override { return m_instances->toString(); }
  void showWithoutDestination(const std::string& batch) override;
};

class CSVSaver : public AbstractFileSaver {
 public:
  CSVSaver() { FILE_EXTENSION = ".csv"; }
  std::string className() const override { return "CSVSaver"; }
  static std::string globalInfo() { return "Writes to a destination that is in csv format"; }
  static std::string getFileDescription() { return "CSV file: comma separated files"; }
  void resetOptions() override;
  void writeBatch() override;
  void writeIncremental(const Instance* inst) override;
  // A row as CSV: fields quoted where needed, "?" for a missing value, no weight.
  std::string instanceToString(const Instance& inst) const;
  // A field in double quotes (inner quotes doubled) when it holds a separator,
  // a quote, a line break, surrounding blanks or is "?" or empty.
  static std::string quoteField(std::string_view field);

 protected:
  std::string headerText() const override;
  std::string rowText(const Instance& inst) const override { return instanceToString(inst); }
  std::string batchText() const override;
  void showWithoutDestination(const std::string& batch) override;
};

}  // namespace velto
