// Writers of the speech library's event files and sample headers, for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct SpeechCondition {
  uint32_t allowed = 0xFFFFFFFFu;  // bit v: value v allowed
  uint8_t source = 0;              // 0 none, 1-253 argument, 254 set, 255 test
  uint8_t report = 255;
  uint8_t variable = 255;          // 0x80 | n: template variable n; n: file variable n
};

struct SpeechSlot {
  uint16_t header = 0;
  uint8_t arg = 0;
  uint8_t kind = 0;  // 0 by id, 1 by id and the argument as sub id, 2 the argument as copy index
  std::vector<SpeechCondition> conditions;
};

struct SpeechTemplate {
  uint8_t weight = 1;   // (bits 0-4) x 4^(bits 5-7)
  uint8_t chance = 100;
  uint8_t mode = 0;
  uint8_t variables = 0;
  std::vector<uint32_t> filterMasks;  // one per argument filter of the event
  uint16_t key = 0;                   // used when the event keys its templates
  std::vector<SpeechSlot> slots;
};

struct SpeechEvent {
  int16_t number = 0;
  uint16_t expiry = 0;
  uint16_t priority = 0;
  uint8_t maxRepeats = 0;
  int8_t chance = 100;
  uint8_t flags = 0;
  uint8_t args = 0;
  std::vector<uint8_t> filterArgs;  // argument index of each filter
  uint32_t keyRule = 0;             // flag 0x08
  std::vector<uint16_t> follow;     // flag 0x10
  std::vector<SpeechTemplate> templates;
  std::string function;             // registry function that posts it; empty: none
  uint16_t module = 0, item = 0;
};

struct SpeechFile {
  uint8_t set = 0, bank = 0;
  uint16_t variables = 0;
  bool subscriptions = false;  // writes the subscription table (every event then needs a function)
  std::vector<SpeechEvent> events;
};

std::vector<uint8_t> writeSpeechEventFile(const SpeechFile& file);

struct SpeechHeader {
  uint16_t id = 0, subId = 0;
  uint8_t columns = 0;
  uint8_t unit = 0;                         // data unit (value + 1) x 256 bytes
  std::vector<uint16_t> starts;             // per sample, in data units
  std::vector<std::vector<uint8_t>> values; // per sample, one per column
  uint16_t end = 0;
  uint16_t copies = 0xFFFF;
  uint8_t parts = 0;                        // partitioned when > 0
  uint8_t history = 0;
  std::vector<uint8_t> permissions;         // copy permission bytes
};

std::vector<uint8_t> writeSpeechHeader(const SpeechHeader& header);

}  // namespace testkit
