// firdesign --batch: one design per line of JSON lines, on several threads,
// each result written as soon as it and every one before it are ready.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/frontend.h"

namespace firdesign {

// What one line gives: its JSON record and the line's exit status.
struct BatchRecord {
  nlohmann::json record;
  int status = 0;
};

// The input, a piece at a time: the bytes read into `buffer` (0 at its end),
// or why it cannot be read.
using ReadSome = std::function<firfront::OrRefusal<std::size_t>(char* buffer, std::size_t size)>;
// One record's line of text to the output; the error in words.
using WriteRecord = std::function<std::optional<std::string>(std::string_view text)>;

struct BatchEnd {
  int status = 0;                    // the worst line's: 1 if one was refused, else 2 if one missed
  std::optional<std::string> error;  // the input or the output failed (status 1)
};

// Splits the input into lines, designs each line that is not blank with
// `design` on `jobs` threads, and writes each record with its "line" (from
// 1) as one line of JSON, in input order, as soon as it and every record
// before it are done.  Bytes that are not UTF-8 in a record (a message may
// quote the line) become U+FFFD.  Only a few lines per thread are held ahead
// of the writer; a line of more than firfront::max_spec_bytes gets an error
// record and ends the batch, unread beyond it.  A write error stops the
// batch: no more lines are read or designed.
BatchEnd run_batch(const ReadSome& read, std::size_t jobs,
                   const std::function<BatchRecord(const std::string& line)>& design,
                   const WriteRecord& write);

}  // namespace firdesign
