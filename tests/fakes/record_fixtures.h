// Record lines for tests, spelled out by hand in the file's format rather
// than made by the program's writer, so that a test compares the program's
// bytes with an independent spelling of them. The one set for every C++
// test; tests/e2e/records.py is its Python twin.
#pragma once

#include <string>
#include <string_view>

#include "store/record.h"

namespace vortim {

struct SampleRecord {
  std::string_view last;
  std::string_view first = "Bob";
  std::string_view address = "12 Elm St";
  std::string_view city = "City";
  std::string_view state = "IL";
  std::string_view dept = "sales";
  std::string_view ssn = "123-45-6789";
  int hours = 40;
  std::string_view phone = "555-123-4567";
};

// The line the program writes for `r`: seven quoted texts, the hours, the
// quoted phone, CR LF.
inline std::string recordLineOf(const SampleRecord& r) {
  std::string l;
  for (std::string_view t : {r.last, r.first, r.address, r.city, r.state, r.dept, r.ssn}) {
    l += "\"" + std::string(t) + "\",";
  }
  return l + std::to_string(r.hours) + ",\"" + std::string(r.phone) + "\"\r\n";
}

inline std::string recordLineOf(std::string_view last, std::string_view first,
                                std::string_view address, std::string_view city,
                                std::string_view state, std::string_view dept, std::string_view ssn,
                                int hours, std::string_view phone) {
  return recordLineOf(SampleRecord{last, first, address, city, state, dept, ssn, hours, phone});
}

// A sample record's line with the given last name and hours.
inline std::string line(std::string_view lastName, int hours = 40) {
  return recordLineOf(SampleRecord{.last = lastName, .hours = hours});
}

// A sample record's line with the given last name and city.
inline std::string line(std::string_view lastName, std::string_view city) {
  return recordLineOf(SampleRecord{.last = lastName, .city = city});
}

// The example record of the store's tests, as a record for what takes one.
inline PersonRecord exampleRecord() {
  PersonRecord record{};
  storeField(record, Field::LastName, "SMITHJ");
  storeField(record, Field::FirstName, "bob");
  storeField(record, Field::Address, "12 Elm St");
  storeField(record, Field::City, "Springfield");
  storeField(record, Field::State, "IL");
  storeField(record, Field::Dept, "sales");
  storeField(record, Field::Ssn, "xxx-xx-xxxx");
  record.hoursWorked = 40;
  storeField(record, Field::Phone, "xxx-xxx-xxxx");
  return record;
}

// The example record's line with the last name NAME<n> (the city cut to
// its field, as storing it does).
inline std::string line(int n) {
  const std::string last = "NAME" + std::to_string(n);
  return recordLineOf({.last = last,
                       .first = "bob",
                       .address = "12 Elm St",
                       .city = "Springfiel",
                       .ssn = "xxx-xx-xxxx",
                       .phone = "xxx-xxx-xxxx"});
}

}  // namespace vortim
