// Drives the key decoder with bytes and gaps taken from the input and checks
// what must hold whatever arrives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/keys/key.h"
#include "host/keys/key_decoder.h"

namespace {

using vortim::Key;

// Gaps around the decoder's limits, where off-by-one faults would show.
constexpr std::uint64_t kGapsMs[] = {0, 0, 0, 1, 10, 49, 50, 51, 100, 499, 500, 501, 2000};

bool isKnownKey(Key key) {
  if (key >= 0 && key <= 255) return key != 0x7F;  // 0x7F always arrives as Backspace
  if (key >= vortim::kKeyUp && key <= vortim::kKeyShiftTab) return true;
  if (key >= vortim::kKeyF1 && key < vortim::kKeyF1 + 12) return true;
  return key == vortim::kKeyModifiedFunction || key == vortim::kKeyAltCharacter ||
         key == vortim::kKeyRefused;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The encodings, and one described key that a built-in family also knows.
  using Kind = vortim::InputEncoding::Kind;
  constexpr Kind kKinds[] = {Kind::Utf8, Kind::SingleByte, Kind::Utf8OrSingleByte, Kind::Utf8};
  Kind kind = kKinds[data[0] & 3];
  vortim::InputEncoding encoding = vortim::InputEncoding::latin1(kind);
  std::vector<vortim::KeyString> described;
  if (data[0] & 4) described = {{"\x1b[1;5D", vortim::kKeyHome}, {"\x1b?a", vortim::kKeyUp}};
  vortim::KeyDecoder decoder(encoding, described);
  std::vector<Key> keys;
  std::uint64_t nowMs = (data[0] & 8) ? 0xFFFFFFFFFFFFFF00u : 1000;  // near the end of time too
  // Each step is a control byte (gap, and whether to call expire first) and a data byte.
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    std::uint8_t control = data[i];
    std::uint64_t gap = kGapsMs[(control >> 1) % (sizeof kGapsMs / sizeof kGapsMs[0])];
    nowMs = nowMs > UINT64_MAX - gap ? UINT64_MAX : nowMs + gap;
    keys.clear();
    if (control & 1) {
      decoder.expire(nowMs, keys);
      check(!decoder.deadline() || *decoder.deadline() > nowMs || nowMs == UINT64_MAX);
    }
    decoder.feed(data[i + 1], nowMs, keys);
    check(!decoder.deadline() || *decoder.deadline() > nowMs || nowMs == UINT64_MAX);
    // One byte finishes at most what was pending (an Esc and the bytes
    // typed behind it, or the bytes of a broken character) and itself.
    check(keys.size() <= 34);
    for (Key key : keys) check(isKnownKey(key));
  }
  keys.clear();
  decoder.expire(UINT64_MAX, keys);
  check(!decoder.deadline());
  for (Key key : keys) check(isKnownKey(key));
  return 0;
}
