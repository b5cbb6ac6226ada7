/*
 * Declares an exception hierarchy in which Exception carries a source file and line, and
 * CodedException adds an integer code. CodedException leaves the kind's title and message table to
 * its three concrete subclasses, which supply them through kindTitle and tableText. Each subclass
 * also overrides clone, so a copy stored in an ExceptionSlot keeps its kind. MIXKERNEL_THROW
 * builds one with the caller's file name and line.
 */
#pragma once
// Kernel failures: input, numeric and other errors, each with a code whose
// text comes from a fixed table of its kind.
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

namespace MixKernel {

using InputError = std::int32_t;
using NumericError = std::int32_t;
using OtherError = std::int32_t;

class Exception : public std::exception {
 public:
  Exception() = default;
  Exception(const Exception&) = default;
  Exception& operator=(const Exception&) = default;
  ~Exception() override = default;

  // The base kind reports message_; coded kinds override this to read their table instead.
  const char* what() const noexcept override { return message_.c_str(); }
  virtual std::unique_ptr<Exception> clone() const;
  const Exception& self() const { return *this; }
  // Same dynamic kind and, for the coded kinds, the same code.
  virtual bool isEqual(const Exception& other) const;
  virtual void print(std::ostream& out) const;

  const std::string& sourceFile() const { return file_; }
  std::int32_t line() const { return line_; }

 protected:
  // Protected, so file and line can be set only through a derived kind's constructor.
  Exception(std::string file, std::int32_t line) : file_(std::move(file)), line_(line) {}
  std::string message_;
  std::string file_;
  std::int32_t line_ = 0;
};

bool operator==(const Exception& a, const Exception& b);
inline bool operator!=(const Exception& a, const Exception& b) { return !(a == b); }

// Abstract: its constructor is protected and kindTitle and tableText are pure virtual, so only the
// three concrete kinds can be instantiated.
class CodedException : public Exception {
 public:
  std::int32_t code() const { return code_; }
  const char* what() const noexcept override;
  bool isEqual(const Exception& other) const override;
  void print(std::ostream& out) const override;

 protected:
  CodedException(std::string file, std::int32_t line, std::int32_t code)
      : Exception(std::move(file), line), code_(code) {}
  virtual const char* kindTitle() const = 0;
  // Each concrete kind forwards this to its static text(), which indexes that kind's own table.
  virtual const char* tableText(std::int32_t code) const = 0;
  std::int32_t code_;
};

class InputException : public CodedException {
 public:
  InputException(std::string file, std::int32_t line, InputError code)
      : CodedException(std::move(file), line, code) {}
  explicit InputException(InputError code) : CodedException("Defaulter", 0, code) {}
  std::unique_ptr<Exception> clone() const override { return std::make_unique<InputException>(*this); }
  static const char* text(std::int32_t code);

 protected:
  const char* kindTitle() const override { return "Input"; }
  const char* tableText(std::int32_t code) const override { return text(code); }
};

class NumericException : public CodedException {
 public:
  NumericException(std::string file, std::int32_t line, NumericError code)
      : CodedException(std::move(file), line, code) {}
  explicit NumericException(NumericError code) : CodedException("Defaulter", 0, code) {}
  std::unique_ptr<Exception> clone() const override { return std::make_unique<NumericException>(*this); }
  static const char* text(std::int32_t code);

 protected:
  const char* kindTitle() const override { return "Numeric"; }
  const char* tableText(std::int32_t code) const override { return text(code); }
};

class OtherException : public CodedException {
 public:
  OtherException(std::string file, std::int32_t line, OtherError code)
      : CodedException(std::move(file), line, code) {}
  explicit OtherException(OtherError code) : CodedException("Defaulter", 0, code) {}
  std::unique_ptr<Exception> clone() const override { return std::make_unique<OtherException>(*this); }
  static const char* text(std::int32_t code);

 protected:
  const char* kindTitle() const override { return "Other"; }
  const char* tableText(std::int32_t code) const override { return text(code); }
};

// The shared "no error" value: input error 0 from "Defaulter", line 0.
extern const InputException noErrorException;

using ExceptionSlot = std::unique_ptr<Exception>;
void cloneNoError(ExceptionSlot& slot);
void storeExceptionClone(ExceptionSlot& slot, const Exception& e);
void deleteOwned(ExceptionSlot& slot);
void printException(const ExceptionSlot& slot);

// Rethrows a copy of `e` keeping its dynamic kind.
[[noreturn]] void rethrowCopy(const Exception& e);

}  // namespace MixKernel

// Expands to a throw expression, so every use site needs a kSourceName in scope naming its file.
// __LINE__ records the line of the macro call.
#define MIXKERNEL_THROW(Kind, code) throw ::MixKernel::Kind(kSourceName, __LINE__, code)
