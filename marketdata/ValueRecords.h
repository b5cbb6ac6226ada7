/*
 * Holds plain value records for the portfolio views. SegmentPerformance and StockHistory guard
 * each field with its own mutex through detail::Atomic. The VELTO_ATOMIC_FIELD macro gives each
 * field a public getter that returns a copy and a setter, both taking that field's lock. Reads of
 * two different fields take separate locks, so together they are not one snapshot.
 */
#pragma once
// Plain records of the portfolio views. SegmentPerformance and StockHistory
// are read and written from the download threads, so their accessors lock.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "marketdata/Segment.h"

namespace velto::marketdata {

namespace detail {
template <class T>
class Atomic {
 public:
  Atomic() = default;
  // A mutex cannot be copied, so copying takes the source value through get and stores it through
  // set. The two locks are taken one after the other, never together, so copying between objects
  // cannot deadlock.
  Atomic(const Atomic& o) : value_(o.get()) {}
  Atomic& operator=(const Atomic& o) {
    set(o.get());
    return *this;
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T v) {
    std::lock_guard lock(mutex_);
    value_ = std::move(v);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};
}  // namespace detail

// The macro ends in a private section, so each use leaves the class with private access.
#define VELTO_ATOMIC_FIELD(Type, name, Setter) \
 public:                                       \
  Type name() const { return name##_.get(); }  \
  void Setter(Type v) { name##_.set(std::move(v)); } \
                                               \
 private:                                      \
  detail::Atomic<Type> name##_;

class SegmentPerformance {
  VELTO_ATOMIC_FIELD(std::string, stockTicker, setStockTicker)
  VELTO_ATOMIC_FIELD(std::string, lastTradePrice, setLastTradePrice)
  VELTO_ATOMIC_FIELD(std::string, lastTradeDate, setLastTradeDate)
  VELTO_ATOMIC_FIELD(std::string, lastTradeTime, setLastTradeTime)
  VELTO_ATOMIC_FIELD(std::string, change, setChange)
  VELTO_ATOMIC_FIELD(std::string, open, setOpen)
  VELTO_ATOMIC_FIELD(std::string, dayHigh, setDayHigh)
  VELTO_ATOMIC_FIELD(std::string, dayLow, setDayLow)
  VELTO_ATOMIC_FIELD(std::string, volume, setVolume)
};

class StockHistory {
  using Date = std::optional<std::chrono::system_clock::time_point>;
  VELTO_ATOMIC_FIELD(Date, date, setDate)
  VELTO_ATOMIC_FIELD(std::optional<double>, highPrice, setHighPrice)
  VELTO_ATOMIC_FIELD(std::optional<double>, lowPrice, setLowPrice)
  VELTO_ATOMIC_FIELD(std::optional<double>, open, setOpen)
  VELTO_ATOMIC_FIELD(std::optional<double>, close, setClose)
  VELTO_ATOMIC_FIELD(std::optional<double>, volume, setVolume)
};

#undef VELTO_ATOMIC_FIELD

struct PortfolioSelected {
  std::string portfolioName;
  std::string portfolioType;
  std::string portfolioRating;
};

class LocationModelConnect {
 public:
  // Copies the segment into the optional, which stays empty until this is called.
  void initwithSegment(const Segment& segment) { stockSegment = segment; }
  std::string description() const { return "Name: (name), Address: (address), Latitude: (latitude), Longitude: (longitude)"; }

  std::optional<Segment> stockSegment;
};

}  // namespace velto::marketdata
