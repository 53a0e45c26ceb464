#include <deque>
#include <string>

#include "platform/key_decoder.h"
#include "tests/fuzz/fuzz_walks.h"

namespace fuzz_walks {

namespace {

using platform::DecodedKey;
using platform::KeyDecoder;

// One call's keys: an extended key's 0 and scan code come together, so a
// reader never sees the 0 alone; Ctrl is only ever reported with Enter.
std::string CheckBatch(const std::deque<DecodedKey>& batch) {
  if (batch.size() > 4) return "one byte gave " + std::to_string(batch.size()) + " codes";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].ctrl && batch[i].code != 13)
      return "Ctrl reported with code " + std::to_string(batch[i].code);
    if (batch[i].code != 0) continue;
    if (++i == batch.size()) return "a 0 without its scan code";
    if (batch[i].code == 0 || batch[i].code > 166)
      return "0 followed by " + std::to_string(batch[i].code);
  }
  return "";
}

std::string CheckState(const KeyDecoder& d) {
  if (d.paramCount < 0) return "parameter count went negative";
  if (d.utf8Left < 0 || d.utf8Left > 3) return "UTF-8 bytes left " + std::to_string(d.utf8Left);
  for (int p : d.params)
    if (p < 0) return "a parameter went negative";
  return "";
}

}  // namespace

std::string WalkKeys(const uint8_t* data, std::size_t size) {
  if (size == 0) return "";
  KeyDecoder d;
  d.flavour = (data[0] & 1) ? platform::KeyFlavour::Rxvt : platform::KeyFlavour::Standard;
  const std::size_t period = data[0] >> 1;  // 0: the wait never runs out midway

  std::string fault;
  for (std::size_t i = 1; i < size && fault.empty(); ++i) {
    std::deque<DecodedKey> batch;
    platform::FeedKeyByte(d, data[i], batch);
    fault = CheckBatch(batch);
    if (fault.empty()) fault = CheckState(d);
    if (fault.empty() && period != 0 && i % period == 0) {
      batch.clear();
      platform::KeyDecoderTimeout(d, batch);
      fault = CheckBatch(batch);
      if (fault.empty() && platform::KeyDecoderPending(d)) fault = "still pending after the wait";
    }
    if (!fault.empty()) fault = "after byte " + std::to_string(i) + ": " + fault;
  }
  if (!fault.empty()) return fault;

  // Whatever came before, once the wait has run out the decoder is itself
  // again: Up arrives as Up.
  std::deque<DecodedKey> tail;
  platform::KeyDecoderTimeout(d, tail);
  if (platform::KeyDecoderPending(d)) return "still pending after the final wait";
  tail.clear();
  for (uint8_t b : {uint8_t{0x1B}, uint8_t{'['}, uint8_t{'A'}}) platform::FeedKeyByte(d, b, tail);
  if (tail.size() != 2 || tail[0].code != 0 || tail[1].code != 72)
    return "Esc [ A after the input did not give Up";
  return "";
}

}  // namespace fuzz_walks
