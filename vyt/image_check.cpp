/*
 * Checks reads, claims and constants of a movie image, each answering true or going through Fail,
 * which latches the failure. The owner bits of a byte record how it has been used so far, and a
 * read and a rewrite of the same byte clash whichever comes first. The two stream claims index the
 * map directly, so their range must already lie inside the image.
 */
#include "vyt/image_check.h"

#include <cstdarg>
#include <cstdio>

#include "vyt/action_stream.h"

bool VytImageCheck::Fail(const char* format, ...) {
  // The first failure's message stays; later ones only answer false.
  if (!failed && error && errorSize) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  failed = true;
  return false;
}

bool VytImageCheck::Read(uint32_t offset, uint32_t length, const char* what) {
  if (!Has(offset, length)) return Fail("%s at %u lies outside the image (%u bytes)", what, offset, size);
  for (uint32_t i = 0; i < length; ++i) {
    // Plain stream bytes and bytes read before may be read again; only rewritten ones refuse.
    if (owners[offset + i] & (kRewritten | kStreamField))
      return Fail("%s at %u overlaps a word that loading rewrites", what, offset);
    owners[offset + i] |= kRead;
  }
  return true;
}

bool VytImageCheck::Word(uint32_t offset, uint32_t& out, const char* what) {
  if (!Read(offset, 4, what)) return false;
  out = VytReadU32(image + offset);
  return true;
}

uint32_t VytImageCheck::U32(uint32_t offset) {
  uint32_t v = 0;
  return Word(offset, v, "record word") ? v : 0;
}

bool VytImageCheck::Text(uint32_t offset, bool allowNone, const char* what) {
  if (offset == 0) return allowNone ? true : Fail("%s is missing", what);
  // The terminator is marked as read too: "ab" at offset 10 covers bytes 10 to 12.
  for (uint32_t i = offset; i < size; ++i)
    if (image[i] == 0) return Read(offset, i - offset + 1, what);
  return Fail("%s at %u is not a terminated text inside the image", what, offset);
}

bool VytImageCheck::ClaimRewrite(uint32_t offset, uint32_t length, const char* what) {
  if (!Has(offset, length)) return Fail("%s at %u lies outside the image", what, offset);
  // All bytes are tested before one is marked, so a refused claim leaves the map unchanged.
  for (uint32_t i = 0; i < length; ++i)
    if (owners[offset + i]) return Fail("%s at %u is shared with another record", what, offset);
  for (uint32_t i = 0; i < length; ++i) owners[offset + i] = kRewritten;
  return true;
}

bool VytImageCheck::ClaimStreamField(uint32_t offset, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (owners[offset + i]) return Fail("action field at %u is shared with another record", offset);
  for (uint32_t i = 0; i < length; ++i) owners[offset + i] = kStreamField;
  return true;
}

bool VytImageCheck::ClaimStream(uint32_t start, uint32_t end) {
  // Field bytes pass this test, because the fields of a stream have to be claimed before the
  // stream itself: ClaimStreamField accepts only bytes without an owner.
  for (uint32_t i = start; i < end; ++i)
    if (owners[i] & (kRewritten | kStreamByte))
      return Fail("action stream at %u shares its bytes with another record", start);
  for (uint32_t i = start; i < end; ++i) owners[i] |= kStreamByte;
  return true;
}

bool VytImageCheck::Constant(uint32_t record) {
  if (record >= constantCount) return Fail("constant record %u does not exist (%u records)", record, constantCount);
  // A record is 8 bytes, kind then value, so record 3 starts 24 bytes into the table.
  const uint8_t* rec = constants + constantTable + 8u * record;
  uint32_t kind = VytReadU32(rec), value = VytReadU32(rec + 4);
  switch (kind) {
    case kVytConstText:
      if (value == 0 || value >= constantsSize) return Fail("constant text %u lies outside the constant file", record);
      for (uint32_t i = value; i < constantsSize; ++i)
        if (constants[i] == 0) return true;
      return Fail("constant text %u is not terminated", record);
    case kVytConstUndefined:
    case kVytConstRegister:
    case kVytConstBoolean:
    case kVytConstFloat:
    case kVytConstInteger:
    case kVytConstPoolRef:
      return true;
    default:
      return Fail("constant record %u has the unknown kind %u", record, kind);
  }
}
