// Random terminal input through the key decoder: any bytes, cut anywhere and
// flushed by the escape wait at any point, decode without a crash into whole
// keys, and real key sequences typed after the noise still decode right.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/key_decoder.h"
#include "tests/support/child_process.h"

namespace {

using platform::DecodedKey;
using platform::KeyDecoder;
using platform::KeyFlavour;

// The scan codes a PC keyboard delivers after a 0: none of the keys that
// never come as an extended code (Ctrl, the shifts, Alt, Space, the locks,
// keypad * - 5 +).
bool IsExtendedScan(int scan) {
  if (scan < 1 || scan > 166) return false;
  for (int never : {29, 42, 54, 55, 56, 57, 58, 69, 70, 74, 76, 78})
    if (scan == never) return false;
  return true;
}

// What one call gave: an extended key's two codes must come in the same
// batch, so that a reader never sees the 0 without its scan code.
void CheckBatch(const std::deque<DecodedKey>& batch, std::string& fault) {
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (batch[i].ctrl && batch[i].code != 13) fault = "Ctrl flag on code " + std::to_string(batch[i].code);
    if (batch[i].code != 0) continue;
    if (i + 1 == batch.size()) {
      fault = "a 0 without its scan code";
      return;
    }
    if (!IsExtendedScan(batch[++i].code)) fault = "0 followed by " + std::to_string(batch[i].code);
  }
}

struct Rng {
  std::mt19937 gen;
  explicit Rng(uint32_t seed) : gen(seed) {}
  int Below(int n) { return static_cast<int>(gen() % static_cast<uint32_t>(n)); }
};

// Bytes that sequences are made of are drawn far more often than others.
uint8_t NoiseByte(Rng& rng) {
  static const std::string kParts = "\x1b\x1b\x1b[[[OOO0123456789;;::~~$^@uABCDPQRSHFZ<?>!\r\x7f\x08";
  switch (rng.Below(4)) {
    case 0: return static_cast<uint8_t>(rng.Below(256));
    case 1: return static_cast<uint8_t>(0x80 + rng.Below(0x80));  // UTF-8 leads and tails
    default: return static_cast<uint8_t>(kParts[static_cast<std::size_t>(rng.Below(static_cast<int>(kParts.size())))]);
  }
}

// Feeds bytes one call at a time, with the escape wait running out after
// some; returns a fault, empty when there was none.
std::string FeedNoise(KeyDecoder& d, Rng& rng, int bytes) {
  std::string fault;
  for (int i = 0; i < bytes && fault.empty(); ++i) {
    std::deque<DecodedKey> batch;
    platform::FeedKeyByte(d, NoiseByte(rng), batch);
    if (batch.size() > 3) fault = "one byte gave " + std::to_string(batch.size()) + " codes";
    CheckBatch(batch, fault);
    if (rng.Below(10) == 0) {
      batch.clear();
      platform::KeyDecoderTimeout(d, batch);
      CheckBatch(batch, fault);
      if (platform::KeyDecoderPending(d)) fault = "still pending after the timeout";
    }
  }
  return fault;
}

TEST(KeyDecoderFuzz, RandomBytesGiveOnlyWholeKeysAndNothingPendsAfterATimeout) {
  for (uint32_t seed = 1; seed <= testing_support::FuzzRounds(2000); ++seed) {
    Rng rng(seed);
    KeyDecoder d;
    const KeyFlavour flavours[] = {KeyFlavour::Standard, KeyFlavour::Rxvt, KeyFlavour::Linux,
                                   KeyFlavour::Tmux};
    d.flavour = flavours[seed % 4];
    std::string fault = FeedNoise(d, rng, 400);
    if (fault.empty()) {
      std::deque<DecodedKey> batch;
      platform::KeyDecoderTimeout(d, batch);
      CheckBatch(batch, fault);
      if (platform::KeyDecoderPending(d)) fault = "still pending after the final timeout";
    }
    if (!fault.empty()) ADD_FAILURE() << "seed " << seed << ": " << fault;
  }
}

struct Typed {
  std::string bytes;
  std::vector<int> codes;
};

// Real keys of several terminals, with what they decode to.
const std::vector<Typed>& RealKeys() {
  static const std::vector<Typed> keys = {
      {"a", {'a'}},
      {"\r", {13}},
      {"\x7f", {8}},
      {"\x1b[A", {0, 72}},
      {"\x1bOB", {0, 80}},
      {"\x1b[1;5C", {0, 116}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6;3~", {0, 161}},
      {"\x1bOP", {0, 59}},
      {"\x1b[[A", {0, 59}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[3$", {0, 83}},
      {"\x1bq", {0, 16}},
      {"\xc3\xa9", {130}},          // e acute
      {"\xe2\x95\x94", {201}},      // a double frame corner
      {"\x1b[13;5u", {platform::kCtrlEnter}},
      {"\x1b[27;5;13~", {platform::kCtrlEnter}},
      {"\x1b[109;5u", {platform::kEnter}},
      {"\x1bOM", {platform::kEnter}},
      {"\x1b[57414u", {platform::kEnter}},
      {"\x1b\t", {0, platform::kShiftTab}},
      {"\x1b[?1;2c", {}},           // a reply nobody asked for
  };
  return keys;
}

// Keys typed whole after noise, cut sequences and timeouts decode exactly as
// they do alone: the decoder finds its footing again.
TEST(KeyDecoderFuzz, RealKeysAfterNoiseAndCutSequencesDecodeAsTheyDoAlone) {
  const std::vector<Typed>& keys = RealKeys();
  for (uint32_t seed = 1; seed <= testing_support::FuzzRounds(2000); ++seed) {
    Rng rng(seed);
    KeyDecoder d;
    std::string fault = FeedNoise(d, rng, rng.Below(30));
    std::deque<DecodedKey> out;
    platform::KeyDecoderTimeout(d, out);
    for (int n = 0; n < 40 && fault.empty(); ++n) {
      const Typed& key = keys[static_cast<std::size_t>(rng.Below(static_cast<int>(keys.size())))];
      // Now and then the escape wait runs out inside a key: it is cut.
      const int cut = rng.Below(4) == 0 ? 1 + rng.Below(static_cast<int>(key.bytes.size())) : -1;
      const bool fromGround = !platform::KeyDecoderPending(d);
      std::vector<int> codes;
      for (int i = 0; i < static_cast<int>(key.bytes.size()) && fault.empty(); ++i) {
        if (i == cut) {
          out.clear();
          platform::KeyDecoderTimeout(d, out);
          CheckBatch(out, fault);
          for (const DecodedKey& k : out) codes.push_back(k.code);
        }
        out.clear();
        platform::FeedKeyByte(d, static_cast<uint8_t>(key.bytes[static_cast<std::size_t>(i)]), out);
        CheckBatch(out, fault);
        for (const DecodedKey& k : out) codes.push_back(k.code);
      }
      if (cut < 0 && fromGround && !platform::KeyDecoderPending(d) && codes != key.codes)
        fault = "a whole key decoded differently after earlier input";
      if (cut < 0 && fromGround && platform::KeyDecoderPending(d) && !key.codes.empty())
        fault = "a whole key left pending";
      out.clear();
      if (rng.Below(3) == 0) {
        platform::KeyDecoderTimeout(d, out);
        CheckBatch(out, fault);
      }
    }
    if (!fault.empty()) ADD_FAILURE() << "seed " << seed << ": " << fault;
  }
}

}  // namespace
