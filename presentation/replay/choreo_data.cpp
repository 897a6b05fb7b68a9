/*
 * Walks one offset over a 16-byte header, the variable-length sequence records and the name table,
 * which must fill the rest of the file exactly. The caller's sequenceCount is 0 from the start and
 * takes the real count only after the last check, so a refused file shows no sequences even when
 * some records were already written.
 */
#include "presentation/replay/choreo_data.h"

#include <cstring>

namespace {

int32_t le32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

bool CHOREO_parse(const uint8_t* data, size_t size, ChoreoData* out, const char** error) {
  out->sequenceCount = 0;
  auto fail = [&](const char* why) {
    out->sequenceCount = 0;
    if (error) *error = why;
    return false;
  };
  if (!data || size < 16) return fail("replays.bin is shorter than its header");
  const int32_t count = le32(data + 12);
  if (count < 0 || count > CHOREO_MAX_SEQUENCES) return fail("replays.bin holds more than 50 sequences");
  size_t at = 16;
  for (int32_t i = 0; i < count; ++i) {
    // The offset never passes size, so the unsigned difference cannot wrap. These 4 bytes hold the
    // condition count, which the full record length depends on.
    if (size - at < 4) return fail("replays.bin sequence runs past the file");
    const int32_t conditions = static_cast<int8_t>(data[at + 1]);
    if (conditions < 0 || conditions > CHOREO_MAX_CONDITIONS)
      return fail("replays.bin sequence has more than 5 conditions");
    // 4 leading bytes, 8 per condition, 64 that are passed over unread and 600 for 50 ops of 12:
    // two conditions make 684.
    const size_t bytes = 68 + 8 * static_cast<size_t>(conditions) + 600;
    if (size - at < bytes) return fail("replays.bin sequence runs past the file");
    ChoreoSequence& s = out->sequences[i];
    std::memset(&s, 0, sizeof s);
    s.kind = static_cast<int8_t>(data[at]);
    s.conditionCount = conditions;
    s.pass = static_cast<int8_t>(data[at + 2]);
    for (int32_t c = 0; c < conditions; ++c) {
      s.masks[c] = static_cast<uint32_t>(le32(data + at + 4 + 8 * c));
      s.sideBits[c] = static_cast<uint32_t>(le32(data + at + 8 + 8 * c));
    }
    const uint8_t* ops = data + at + 4 + 8 * conditions + 64;
    for (int32_t k = 0; k < CHOREO_OPS; ++k) {
      s.ops[k] = {le32(ops + 12 * k), le32(ops + 12 * k + 4), le32(ops + 12 * k + 8)};
      if (s.ops[k].op == 6 && (s.ops[k].a < 0 || s.ops[k].a >= CHOREO_CAMERA_NAMES))
        return fail("replays.bin camera cut names a set-up outside 0 to 63");
    }
    at += bytes;
  }
  if (size - at != static_cast<size_t>(CHOREO_CAMERA_NAMES) * 64)
    return fail("replays.bin camera names do not end the file");
  for (int32_t n = 0; n < CHOREO_CAMERA_NAMES; ++n) {
    const uint8_t* name = data + at + 64 * n;
    if (!std::memchr(name, 0, 64)) return fail("replays.bin camera name is not terminated");
    std::memcpy(out->cameraNames[n], name, 64);
  }
  out->sequenceCount = count;
  return true;
}
