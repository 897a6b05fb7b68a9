// The small parsers of outside text the boot uses: the command-line arguments and the change-list
// file. Kept apart from the rest of the boot, so that each can be exercised alone.
#include <cstdint>
#include <cstring>

#include "foundation/tunables/mirelin.h"
#include "platform/core/sys.h"
#include "shell/boot/boot.h"
#include "shell/boot/config.h"

// Judges the form only, not whether the setting exists. One leading '-' is dropped and the name
// ends at the first '=': "-SKIP_FE=1" has the 7-character name SKIP_FE and the value "1". On
// success *why becomes null.
bool SHELL_checkArgument(const char* argument, const char** why) {
  const char* reason = nullptr;
  if (argument == nullptr) {
    reason = "no text";
  } else {
    const char* name = argument[0] == '-' ? argument + 1 : argument;
    const char* equals = std::strchr(name, '=');
    size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
    if (nameLength == 0) {
      // A length equal to the buffer size is refused too, which leaves room for the terminating
      // zero.
      reason = "no setting name";
    } else if (nameLength >= Mirelin::kKeyBuffer) {
      reason = "the setting name is too long";
    } else if (equals != nullptr && std::strlen(equals + 1) >= Mirelin::kValueBuffer) {
      reason = "the value is too long";
    } else {
      for (size_t i = 0; i < nameLength; ++i) {
        char c = name[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '/' || c == '.' || c == ' ';
        if (!ok || (i == 0 && (c == '/' || c == ' '))) {
          reason = "not of the form [-]SETTING[=VALUE]";
          break;
        }
      }
    }
  }
  if (why != nullptr) *why = reason;
  return reason == nullptr;
}

// out receives the argument pointers themselves, not copies, so the texts must outlive it. Good
// arguments beyond capacity are dropped without a message.
int SHELL_filterArguments(int count, const char* const* arguments, const char** out, int capacity, bool report) {
  int kept = 0;
  for (int i = 0; i < count && arguments != nullptr; ++i) {
    const char* why = nullptr;
    if (!SHELL_checkArgument(arguments[i], &why)) {
      if (report) PRINT_alert("Command line: ignored \"%s\": %s\n", arguments[i] ? arguments[i] : "", why);
      continue;
    }
    if (kept < capacity) out[kept++] = arguments[i];
  }
  return kept;
}

// Reading stops at size or at the first character after the digits, so " -42\n" gives -42. *number
// is written only on success.
bool GAME_parseChangeList(const char* text, size_t size, int32_t* number) {
  if (text == nullptr || number == nullptr) return false;
  size_t i = 0;
  while (i < size && (text[i] == ' ' || text[i] == '\t')) ++i;
  const bool negative = i < size && text[i] == '-';
  if (negative || (i < size && text[i] == '+')) ++i;
  int64_t value = 0;
  size_t digits = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    // Testing after each digit keeps value far inside 64 bits, however long the digit run is.
    if (value > INT32_MAX) return false;  // no change list is numbered so high
  }
  // Empty text, blanks or a lone sign end here.
  if (digits == 0) return false;
  *number = static_cast<int32_t>(negative ? -value : value);
  return true;
}
