// The continuous test over all draws, and the log lines of source failures.
#include "qrngd/core/generator.h"

#include <string>

namespace qrngd {

Generator::Generator(std::unique_ptr<Source> source, Log& log)
    : source_(std::move(source)), log_(log) {}

Generator::Outcome Generator::Draw(uint32_t* words, std::size_t count) {
  if (count == 0) return Outcome::kOk;
  std::string error;
  if (!source_->Fill(words, count, &error)) {
    if (!failing_.exchange(true)) log_.Line("source " + source_->name() + " failed: " + error);
    return Outcome::kSourceFailed;
  }
  if (failing_.load(std::memory_order_relaxed) && failing_.exchange(false)) {
    log_.Line("source " + source_->name() + " works again");
  }
  // One exchange places the whole draw in the sequence of outputs: its first word follows the
  // last word of the draw before it.
  uint64_t before = last_.exchange(words[count - 1]);
  bool repeat = before != kNoWord && static_cast<uint32_t>(before) == words[0];
  for (std::size_t i = 1; i < count && !repeat; ++i) repeat = words[i] == words[i - 1];
  return repeat ? Outcome::kRepeat : Outcome::kOk;
}

}  // namespace qrngd
