// The batch: a reader (the caller's thread), designers, and a writer that
// sends the records out in input order.
#include "firdesign/batch.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace firdesign {

namespace {

// One line on its way from the reader to the writer.
struct Slot {
  std::size_t number = 0;  // the line's, from 1
  std::string line;
  bool taken = false;               // by a designer
  std::optional<std::string> text;  // the record's line, once done
  int status = 0;
};

// Lines held between the reader and the writer: per designer, and in bytes
// (a line may be long), but always at least one.
constexpr std::size_t slots_per_job = 4;
constexpr std::size_t held_bytes = std::size_t{64} << 20;

std::string record_text(nlohmann::json record, std::size_t number) {
  record["line"] = number;
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

class Batch {
 public:
  Batch(std::size_t jobs, const std::function<BatchRecord(const std::string&)>& design,
        const WriteRecord& write)
      : jobs_(std::max<std::size_t>(1, jobs)), design_(design), write_(write) {}

  BatchEnd run(const ReadSome& read) {
    std::thread writer([this] { write_records(); });
    read_lines(read);
    {
      std::lock_guard lock(mutex_);
      input_done_ = true;
    }
    changed_.notify_all();
    for (auto& t : designers_) t.join();
    writer.join();
    BatchEnd end;
    end.status = error_ ? 1 : worst_;
    end.error = error_;
    return end;
  }

 private:
  // The reader: lines into slots, as long as the window has room.
  void read_lines(const ReadSome& read) {
    std::vector<char> buffer(65536);
    std::string line;
    std::size_t number = 1;
    bool too_long = false;
    while (!stopped()) {
      const auto got = read(buffer.data(), buffer.size());
      if (!got.ok()) {
        stop_with(got.refusal);
        return;
      }
      if (*got.value == 0) break;
      std::string_view piece(buffer.data(), *got.value);
      while (!piece.empty()) {
        const std::size_t end = piece.find('\n');
        line.append(piece.substr(0, end));
        if (line.size() > firfront::max_spec_bytes) {
          too_long = true;
          break;
        }
        if (end == std::string_view::npos) break;
        piece.remove_prefix(end + 1);
        add(number++, std::move(line));
        line.clear();
      }
      if (too_long) break;
    }
    if (too_long) {
      Slot s;
      s.number = number;
      s.taken = true;
      s.status = 1;
      s.text = record_text(
          {{"error", "line " + std::to_string(number) + " holds more than " +
                         std::to_string(firfront::max_spec_bytes >> 20) +
                         " MiB, the most a batch line may hold: give one JSON spec per line; "
                         "the rest of the input is not read"}},
          number);
      push(std::move(s));
    } else if (!line.empty()) {
      add(number, std::move(line));
    }
  }

  void add(std::size_t number, std::string line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    Slot s;
    s.number = number;
    s.line = std::move(line);
    push(std::move(s));
  }

  void push(Slot s) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] {
      return stopped_ || window_.empty() ||
             (window_.size() < slots_per_job * jobs_ && bytes_ + s.line.size() <= held_bytes);
    });
    if (stopped_) return;
    bytes_ += s.line.size();
    window_.push_back(std::move(s));
    lock.unlock();
    changed_.notify_all();
    // A designer per line up to the jobs asked for: a short batch starts no
    // more threads than it has lines.
    if (designers_.size() < jobs_) designers_.emplace_back([this] { design_lines(); });
  }

  // A designer: the first slot no one has taken, designed without the lock.
  void design_lines() {
    std::unique_lock lock(mutex_);
    while (true) {
      Slot* slot = nullptr;
      changed_.wait(lock, [&] {
        slot = untaken();
        return stopped_ || slot || input_done_;
      });
      if (stopped_ || !slot) return;
      slot->taken = true;
      lock.unlock();
      BatchRecord r;
      try {
        r = design_(slot->line);
      } catch (const std::exception& e) {
        r = {{{"error", std::string("the design failed: ") + e.what()}}, 1};
      }
      std::string text = record_text(std::move(r.record), slot->number);
      lock.lock();
      // The deque keeps its elements in place while others come and go.
      slot->text = std::move(text);
      slot->status = r.status;
      changed_.notify_all();
    }
  }

  Slot* untaken() {
    for (auto& s : window_)
      if (!s.taken) return &s;
    return nullptr;
  }

  // The writer: the front slot once it is done, in input order.
  void write_records() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] {
        return stopped_ || (!window_.empty() && window_.front().text) ||
               (input_done_ && window_.empty());
      });
      if (stopped_ || window_.empty()) return;
      Slot s = std::move(window_.front());
      window_.pop_front();
      bytes_ -= s.line.size();
      if (s.status == 1 || (s.status == 2 && worst_ == 0)) worst_ = s.status;
      room_.notify_all();
      lock.unlock();
      auto why = write_(*s.text);
      lock.lock();
      if (why) {
        stopped_ = true;
        error_ = std::move(why);
        room_.notify_all();
        changed_.notify_all();
        return;
      }
    }
  }

  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

  void stop_with(std::string why) {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      if (!error_) error_ = std::move(why);
    }
    room_.notify_all();
    changed_.notify_all();
  }

  const std::size_t jobs_;
  const std::function<BatchRecord(const std::string&)>& design_;
  const WriteRecord& write_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a slot added or done, the input ended, a stop
  std::condition_variable room_;     // a slot written
  std::deque<Slot> window_;
  std::vector<std::thread> designers_;  // the reader's alone until they are joined
  std::size_t bytes_ = 0;
  bool input_done_ = false;
  bool stopped_ = false;
  int worst_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

BatchEnd run_batch(const ReadSome& read, std::size_t jobs,
                   const std::function<BatchRecord(const std::string& line)>& design,
                   const WriteRecord& write) {
  Batch batch(jobs, design, write);
  return batch.run(read);
}

}  // namespace firdesign
