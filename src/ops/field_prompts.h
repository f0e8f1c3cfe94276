// The prompts that fill the fields of a record: they take only answers that
// the record line can hold, so a stored record always reads back as typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ops/program.h"

namespace vortim {

// A text answer; one that fitsRecordLine refuses gets kDoubleQuoteRefused
// and "Redo from start", and the question again.
std::string promptField(Program& program, std::string_view prompt);

// A number that rounds into the range of the hours (-32768 to 32767); one
// outside gets "Overflow" and "Redo from start", and the question again.
// The number as typed, and rounded to the nearest integer, ties to even.
struct HoursAnswer {
  float typed;
  std::int16_t hours;
};
HoursAnswer promptHours(Program& program, std::string_view prompt);

}  // namespace vortim
