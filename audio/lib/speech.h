// The speech library: turns posted speech events into phrases. Events queue per channel; the next one
// to speak is chosen by priority and age, a phrase is assembled for it from the registered event files
// (which templates may express each event, and under which argument rules) and the sample headers
// (the recorded fragments and their attributes), and each piece is handed to the host's play hook as a
// byte range of sample data. It plays nothing itself and runs entirely on the caller's thread.
//
// Event files and headers are working memory: the library writes file variables, template variables,
// enable bits and play histories into them, so they must stay writable, 4-byte aligned and in place
// while registered. Both are checked whole when they are handed over, against the byte count given.
#pragma once

#include <cstdint>

constexpr uint32_t SPCH_INITIALISED = 0x1789A34;

struct SPCH_HOSTSERVICES {
  void (*format)(char* out, const char* format, ...);
  void (*print)(const char* text);
  uint32_t (*clock)();
};

// One piece of a phrase: a byte range of a header's sample data.
struct SPCH_PLAYREQ {
  int32_t headerId;
  int32_t offset;
  int32_t length;
  int32_t code;
  int32_t channel;
  int32_t subId;
  int32_t bank;
  int32_t atOnce;
};

typedef void* (*SPCH_ALLOC)(uint32_t bytes);
typedef void (*SPCH_FREE)(void* block);
typedef void (*SPCH_PLAYHOOK)(const SPCH_PLAYREQ* request);

void SPCH_setallocator(SPCH_ALLOC allocate, SPCH_FREE release);
SPCH_HOSTSERVICES* SPCH_hostservices();
int SPCH_datarate(int rate, int bits, int coding);
int SPCH_init(SPCH_PLAYHOOK play, int32_t seed, int32_t dataRate);
void SPCH_shutdown();
bool SPCH_initialised();

int SPCH_headertablesize(int entries);
int SPCH_setheadertable(int capacity, void* memory);
// Adds a sample header image of `bytes` bytes; its header id, or -1 (damaged, duplicate, table full).
int32_t SPCH_addheader(void* header, uint32_t bytes);
void SPCH_removeheader(int32_t id);

// Registers an event file image of `bytes` bytes on a channel below 8; 1 when registered.
int SPCH_addeventfile(void* file, uint32_t bytes, int channel);
int SPCH_removeeventfile(void* file, int channel);
void SPCH_eventfileids(const void* file, int* set, int* bank);
int32_t SPCH_makecode(int set, int bank, int event);

int SPCH_postevent(int32_t code, int count, const int32_t* args);
int SPCH_postargs(int32_t code, int count, ...);
int SPCH_update(int channel);
void SPCH_stopall();
void SPCH_setvariation(int32_t number);

// The library's own generator: random(n), and random(n, key) avoiding recent values of the key.
void SPCH_seedrandom(int32_t seed);
int SPCH_random(int n);
int SPCH_randomkey(int n, int key);

// What tests and tools look at: the queue and the channels.
struct SPCH_CHANNELINFO {
  int count;          // queued rows
  int currentRow;     // -1 none
  int32_t lastCode;   // -1 none
  int repeats;
  bool phraseReady;
};
void SPCH_channelinfo(int channel, SPCH_CHANNELINFO* out);
// The code of the event a queue row holds; -1 when the row is free.
int32_t SPCH_rowcode(int row);
// The duration of the phrase played last, in hundredths of a second.
int SPCH_lastduration();
