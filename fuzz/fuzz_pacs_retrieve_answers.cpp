// Fuzz target: the responses of a C-GET or C-MOVE as a peer sends them. The
// first two bytes are the objects that arrived; each ten after that one
// response (status, remaining, completed, failed, warning counts), read up
// to the first final one as the toolkit does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dicomnet/pacs_answers.h"

namespace {

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned arrived = Word(data);
  vx::RetrieveTally tally;
  vx::RetrieveAnswer last;
  for (std::size_t at = 2; at + 10 <= size && !tally.finished(); at += 10) {
    last = vx::RetrieveAnswer{Word(data + at), Word(data + at + 2), Word(data + at + 4),
                              Word(data + at + 6), Word(data + at + 8)};
    tally.Take(last);
  }
  const unsigned missing = tally.Missing(arrived);
  const std::string warning = tally.Warning(arrived);
  if (tally.failed() != last.failed || tally.remaining() != last.remaining) __builtin_trap();
  // Objects not delivered, by either account, are never passed over in silence.
  if (missing < tally.failed()) __builtin_trap();
  if (missing > 0 && warning.empty()) __builtin_trap();
  if (tally.finished() && last.completed > arrived &&
      warning.find(std::to_string(last.completed)) == std::string::npos)
    __builtin_trap();
  if (!tally.finished() && missing != last.failed) __builtin_trap();
  return 0;
}
