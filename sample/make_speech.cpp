// The spoken commentary of the sample data, made by a text-to-speech program (espeak-ng) from
// audio/commentary/: events.csv (each speech event's arguments, priority and expiry) and lines.csv (the
// lines that answer each event, with the argument masks they need, the director's phrase ids they realise
// and their English and French text, "{name}" where a player's name is spoken).
//
// For each language it writes the play-by-play event file "pbp_<lang>.evt" and the phrase headers
// "hdr_<lang>.big" into "audio.big", and the data bank "dat_<lang>.big" (one stream per piece, the
// "silence.dat" piece, and every sample player's name calm "pn%05d" and excited "ps%05d") beside it.
// Before writing it links its banks against the director's tables and refuses them unless every code
// the director sends has an event of that argument count with a catch-all line, every fixed line of the
// director is realised by a line its arguments pass, the speech library assembles a phrase for each,
// and every piece lasts 0.15 to 8 s (names at most 1.5 s), lies within 2 dB of the target level and
// peaks below -1 dBFS. Without the program it writes no speech files and says so: the game then runs
// without commentary. The pieces depend on the program's version, so they are checked, not hashed.
#include "sample/make_speech.h"
#include "sample/synth.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "audio/game/speech_codes.h"
#include "audio/lib/speech.h"
#include "sample/generator_files.h"
#include "testkit/sound_writer.h"
#include "testkit/speech_writer.h"

#if ZEVO_ESPEAK_LIBRARY
#include <espeak-ng/speak_lib.h>
#endif

namespace sample {
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 22050;
constexpr double kTargetRmsDb = -20.0;
constexpr uint16_t kNameCalm = 1000, kNameExcited = 1001;
constexpr uint16_t kSilenceHeader = 999;
constexpr uint32_t kUnit = 256;  // data unit of every header (unit byte 0)

[[noreturn]] void refuseSpeech(const std::string& why) { throw std::runtime_error(why); }

int64_t integer(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used, 0);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::logic_error&) {
    refuseSpeech(where + ": \"" + text + "\" is not a number");
  }
}


#if ZEVO_ESPEAK_LIBRARY
// The program's library, started once in this process: starting the program loads its voice data, which
// costs about a tenth of a second a piece, and the pieces number about a thousand. The library keeps one
// synthesiser per process, so pieces are spoken one after another.
struct Library {
  bool started = false, usable = false;
  std::vector<int16_t>* sink = nullptr;
  std::string voice;
};
Library& library() {
  static Library l;
  return l;
}
int collect(short* wav, int count, espeak_EVENT*) {
  if (wav && count > 0 && library().sink) library().sink->insert(library().sink->end(), wav, wav + count);
  return 0;
}
bool libraryReady() {
  Library& l = library();
  if (!l.started) {
    l.started = true;
    l.usable = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) == kRate;
    if (l.usable) espeak_SetSynthCallback(collect);
  }
  return l.usable;
}
bool libraryVoice(const std::string& voice) {
  if (!libraryReady()) return false;
  if (library().voice == voice) return true;
  // A voice is named as the program takes it: a voice file's name, else a language.
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) {
    espeak_VOICE wanted{};
    wanted.languages = voice.c_str();
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK) return false;
  }
  library().voice = voice;
  return true;
}
// As the program speaks a file with "-s 190 -p 70 -a 180" (excited) or "-s 160 -p 45" (calm).
std::vector<int16_t> librarySpeak(const std::string& text, const std::string& voice, bool excited) {
  std::vector<int16_t> pcm;
  if (!libraryVoice(voice)) return pcm;
  espeak_SetParameter(espeakRATE, excited ? 190 : 160, 0);
  espeak_SetParameter(espeakPITCH, excited ? 70 : 45, 0);
  espeak_SetParameter(espeakVOLUME, excited ? 180 : 100, 0);
  library().sink = &pcm;
  const bool spoken = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr) == EE_OK &&
                      espeak_Synchronize() == EE_OK;
  library().sink = nullptr;
  if (!spoken) pcm.clear();
  return pcm;
}
#endif

// The text spoken by the program into 16-bit mono samples at 22,050 Hz (empty when it failed).
std::vector<int16_t> speak(const std::string& text, const std::string& voice, bool excited, const fs::path& scratch) {
#if ZEVO_ESPEAK_LIBRARY
  if (libraryReady()) return librarySpeak(text, voice, excited);
#endif
  const fs::path wav = scratch / "piece.wav", txt = scratch / "piece.txt";
  {
    std::ofstream f(txt, std::ios::binary);
    f << text;
  }
  const std::string command = "espeak-ng -b 1 -v " + voice + (excited ? " -s 190 -p 70 -a 180" : " -s 160 -p 45") +
                              " -f \"" + txt.string() + "\" -w \"" + wav.string() + "\"";
  if (std::system(command.c_str()) != 0) return {};
  const std::string bytes = readFile(wav);
  // A plain RIFF file: find the "data" chunk.
  std::vector<int16_t> pcm;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = uint32_t(uint8_t(bytes[at + 4])) | uint32_t(uint8_t(bytes[at + 5])) << 8 |
                          uint32_t(uint8_t(bytes[at + 6])) << 16 | uint32_t(uint8_t(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      pcm.resize(n);
      std::memcpy(pcm.data(), bytes.data() + at + 8, n * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

// Trimmed of its quiet ends (10 ms kept), brought to the target level, with its peaks held below -1 dBFS.
std::vector<int16_t> shape(std::vector<int16_t> pcm) {
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
  const int gate = std::max(1, peak / 50);
  size_t first = 0, last = pcm.size();
  while (first < last && std::abs(int(pcm[first])) < gate) ++first;
  while (last > first && std::abs(int(pcm[last - 1])) < gate) --last;
  const size_t margin = kRate / 100;
  first = first > margin ? first - margin : 0;
  last = std::min(pcm.size(), last + margin);
  std::vector<double> x(pcm.begin() + long(first), pcm.begin() + long(last));
  double sum = 0;
  size_t count = 0;
  const double floor = 32768.0 * std::pow(10.0, -40.0 / 20.0);
  for (double v : x)
    if (std::fabs(v) > floor * 0.1) sum += v * v, ++count;
  const double rms = count ? std::sqrt(sum / double(count)) : 1.0;
  const double gain = 32768.0 * std::pow(10.0, kTargetRmsDb / 20.0) / rms;
  const double limit = 32767.0 * std::pow(10.0, -1.5 / 20.0);
  std::vector<int16_t> out(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double v = x[i] * gain;
    // A soft limiter above 70% of the ceiling.
    const double knee = limit * 0.7;
    if (std::fabs(v) > knee) v = std::copysign(knee + (limit - knee) * std::tanh((std::fabs(v) - knee) / (limit - knee)), v);
    out[i] = int16_t(std::lround(v));
  }
  return out;
}

void measure(const std::vector<int16_t>& pcm, double* peakDb, double* rmsDb) {
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
  *peakDb = gainToDb(peak / 32768.0);
  double sum = 0;
  size_t count = 0;
  const double floor = 32768.0 * std::pow(10.0, -40.0 / 20.0) * 0.1;
  for (int16_t v : pcm)
    if (std::abs(double(v)) > floor) sum += double(v) * v, ++count;
  *rmsDb = count ? gainToDb(std::sqrt(sum / double(count)) / 32768.0) : -200.0;
}

// One piece in the library's stream form, padded to whole data units.
std::vector<uint8_t> streamPiece(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> bytes = testkit::writeStreamFile({streamSection(pcm, kRate)});
  bytes.resize((bytes.size() + kUnit - 1) / kUnit * kUnit, 0);
  return bytes;
}

std::vector<uint8_t> pieceHeader(uint16_t id, uint16_t subId, size_t bytes) {
  testkit::SpeechHeader h;
  h.id = id;
  h.subId = subId;
  h.unit = 0;
  h.starts = {0};
  h.values = {{}};
  h.end = uint16_t(bytes / kUnit);
  return testkit::writeSpeechHeader(h);
}

struct Line {
  int32_t code;
  std::vector<std::pair<int, uint32_t>> masks;  // argument index (1-based), mask
  std::vector<int32_t> phrases;
  int nameArg;
  std::string text[2];
  std::string where;
};

struct Event {
  int32_t code, args, priority, expiry;
};

bool passes(const Line& l, const int32_t* args, int32_t count) {
  for (const auto& [index, mask] : l.masks) {
    const int32_t v = index <= count ? args[index - 1] : 0;
    if ((uint32_t(v) & mask) == 0) return false;
  }
  return true;
}

// The text of a line cut at its name slots.
std::vector<std::string> fragments(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t slot = text.find("{name}", at);
    out.push_back(text.substr(at, slot == std::string::npos ? std::string::npos : slot - at));
    if (slot == std::string::npos) break;
    at = slot + 6;
  }
  return out;
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t.,!?;:") == std::string::npos; }

// Everything to be spoken, run four programs at a time: the program starts slowly, the pieces are many.
struct SpeakJob {
  std::string text, voice;
  bool excited;
  std::vector<int16_t> pcm;
};
std::string jobKey(const std::string& text, const std::string& voice, bool excited) {
  return voice + (excited ? "!" : ".") + text;
}
void speakAll(std::map<std::string, SpeakJob>& jobs, const fs::path& scratch) {
  std::vector<SpeakJob*> list;
  for (auto& [key, job] : jobs) list.push_back(&job);
#if ZEVO_ESPEAK_LIBRARY
  if (libraryReady()) {
    for (SpeakJob* job : list) job->pcm = speak(job->text, job->voice, job->excited, scratch);
    return;
  }
#endif
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      const fs::path own = scratch / std::to_string(w);
      fs::create_directories(own);
      for (size_t i = next++; i < list.size(); i = next++) list[i]->pcm = speak(list[i]->text, list[i]->voice, list[i]->excited, own);
    });
  for (std::thread& t : workers) t.join();
}

// The last assembled pieces of the checking library.
std::vector<SPCH_PLAYREQ>& played() {
  static std::vector<SPCH_PLAYREQ> p;
  return p;
}
uint32_t checkClock() { return 0; }

}  // namespace

// Whether the program (or its library) has the voice.
static bool voiceAvailable(const std::string& voice) {
#if ZEVO_ESPEAK_LIBRARY
  if (libraryReady()) return libraryVoice(voice);
#endif
  return std::system(("espeak-ng -v " + voice + " -q \"\" > /dev/null 2>&1").c_str()) == 0;
}

std::vector<int16_t> speakCall(const std::string& text, const std::string& voice, int rate, const fs::path& scratch) {
  if (voice.empty() || voice.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) return {};
  if (!voiceAvailable(voice)) return {};
  fs::create_directories(scratch);
  std::vector<int16_t> pcm = speak(text, voice, true, scratch);
  if (pcm.empty()) return {};
  pcm = shape(std::move(pcm));
  // To the sound's rate, by linear interpolation (a call is short and its band is a voice's).
  const size_t n = size_t(double(pcm.size()) * rate / kRate);
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double at = double(i) * kRate / rate;
    const size_t k = std::min(pcm.size() - 1, size_t(at));
    const double f = at - double(k), b = k + 1 < pcm.size() ? pcm[k + 1] : pcm[k];
    out[i] = int16_t(std::lround(pcm[k] * (1.0 - f) + b * f));
  }
  return out;
}

bool speechAvailable() {
#if ZEVO_ESPEAK_LIBRARY
  if (libraryReady()) return true;
#endif
  return std::system("espeak-ng --version > /dev/null 2>&1") == 0;
}

bool buildSpeech(const fs::path& sources, const fs::path& out, testkit::BigWriter& audioArchive) {
  if (!speechAvailable()) {
    std::cerr << "zevo_make_audio: espeak-ng is not installed: no commentary is written and the game runs "
                 "without it\n";
    return false;
  }
  const fs::path folder = sources / "audio/commentary";
  std::map<int32_t, Event> events;
  for (const auto& r : csvRows(folder / "events.csv")) {
    if (r.size() != 5) refuseSpeech(r.back() + ": four columns expected");
    Event e{int32_t(integer(r[0], r.back())), int32_t(integer(r[1], r.back())), int32_t(integer(r[2], r.back())),
            int32_t(integer(r[3], r.back()))};
    if (e.args < 0 || e.args > 25 || e.code < 0 || e.code > 0x7FFF) refuseSpeech(r.back() + ": code or arguments out of range");
    if (!events.emplace(e.code, e).second) refuseSpeech(r.back() + ": the code is listed twice");
  }
  std::vector<Line> lines;
  for (const auto& r : csvRows(folder / "lines.csv")) {
    if (r.size() != 7) refuseSpeech(r.back() + ": six columns expected");
    Line l;
    l.where = r.back();
    l.code = int32_t(integer(r[0], l.where));
    if (!events.count(l.code)) refuseSpeech(l.where + ": the code " + r[0] + " is not in events.csv");
    std::istringstream masks(r[1]);
    std::string m;
    while (std::getline(masks, m, ';')) {
      const size_t eq = m.find('=');
      if (eq == std::string::npos) refuseSpeech(l.where + ": a mask is written \"n=mask\"");
      const int index = int(integer(m.substr(0, eq), l.where));
      if (index < 1 || index > events[l.code].args) refuseSpeech(l.where + ": the mask names an argument the event lacks");
      l.masks.push_back({index, uint32_t(integer(m.substr(eq + 1), l.where))});
    }
    std::istringstream phrases(r[2]);
    std::string p;
    while (phrases >> p) l.phrases.push_back(int32_t(integer(p, l.where)));
    l.nameArg = int(integer(r[3], l.where));
    l.text[0] = r[4];
    l.text[1] = r[5];
    for (const std::string& t : l.text) {
      const bool named = t.find("{name}") != std::string::npos;
      if (named && (l.nameArg < 1 || l.nameArg > events[l.code].args)) refuseSpeech(l.where + ": {name} needs the name's argument");
    }
    lines.push_back(l);
  }

  // The director's tables.
  for (const Audio::SpeechCode& c : Audio::kSpeechCodes) {
    auto it = events.find(c.code);
    if (it == events.end() || it->second.args != c.args)
      refuseSpeech("the director sends speech event " + std::to_string(c.code) + " with " + std::to_string(c.args) +
                   " arguments, which events.csv does not list so");
    bool catchAll = false;
    for (const Line& l : lines) catchAll = catchAll || (l.code == c.code && l.masks.empty());
    if (!catchAll && c.code != Audio::kSpeechNameCode)
      refuseSpeech("speech event " + std::to_string(c.code) + " has no catch-all line in lines.csv");
  }
  for (const Audio::SpeechLine& s : Audio::kSpeechLines) {
    bool realised = false;
    for (const Line& l : lines)
      realised = realised || (l.code == s.code && std::count(l.phrases.begin(), l.phrases.end(), s.phrase) &&
                              passes(l, s.args, s.count));
    if (!realised) refuseSpeech("the director's phrase " + std::to_string(s.phrase) + " has no line in lines.csv that answers it");
  }

  // The sample players whose names are spoken.
  std::vector<std::pair<int32_t, std::string>> players;
  for (const auto& r : csvRows(sources / "db/playerwrite.csv")) {
    if (r.size() < 4) continue;
    const int32_t id = int32_t(integer(r[0], r.back()));
    if (id <= 0 || id > 99999) refuseSpeech(r.back() + ": a player id of five digits at most is needed for his name");
    players.push_back({id, r[1] + " " + r[2]});
  }

  const fs::path scratch = out / "speech-scratch";
  fs::create_directories(scratch);
  const char* languages[2] = {"eng", "fre"};
  const char* voices[2] = {"en-gb", "fr-fr"};
  std::map<std::string, SpeakJob> spoken;
  for (int lang = 0; lang < 2; ++lang) {
    for (const Line& l : lines)
      for (const std::string& part : fragments(l.text[lang]))
        if (!blank(part)) spoken[jobKey(part, voices[lang], false)] = SpeakJob{part, voices[lang], false, {}};
    for (const auto& p : players)
      for (bool excited : {false, true}) spoken[jobKey(p.second, voices[lang], excited)] = SpeakJob{p.second, voices[lang], excited, {}};
  }
  speakAll(spoken, scratch);
  auto said = [&](const std::string& text, int lang, bool excited) { return spoken.at(jobKey(text, voices[lang], excited)).pcm; };
  for (int lang = 0; lang < 2; ++lang) {
    testkit::BigWriter headers, data;
    data.align(kUnit);
    uint16_t nextId = 1;
    auto addRaw = [&](const std::string& name, uint16_t id, uint16_t subId, const std::vector<int16_t>& pcm) {
      const std::vector<uint8_t> bytes = streamPiece(pcm);
      headers.add(name + ".hdr", pieceHeader(id, subId, bytes.size()));
      data.add(name + ".dat", bytes);
    };
    auto addPiece = [&](const std::string& name, uint16_t id, uint16_t subId, std::vector<int16_t> pcm, double maxSeconds,
                        const std::string& where) {
      if (pcm.empty()) refuseSpeech(where + ": espeak-ng spoke nothing");
      pcm = shape(std::move(pcm));
      const double seconds = double(pcm.size()) / kRate;
      double peakDb, rmsDb;
      measure(pcm, &peakDb, &rmsDb);
      if (seconds < 0.15 || seconds > maxSeconds)
        refuseSpeech(where + ": " + languages[lang] + " piece lasts " + std::to_string(seconds) + " s");
      if (peakDb > -1.0 || std::fabs(rmsDb - kTargetRmsDb) > 2.0)
        refuseSpeech(where + ": " + languages[lang] + " piece at " + std::to_string(rmsDb) + " dBFS, peak " +
                     std::to_string(peakDb));
      if (streamPiece(pcm).size() / kUnit > 0xFFFF) refuseSpeech(where + ": a piece too long for its header");
      addRaw(name, id, subId, pcm);
    };
    // Silence first, then every fragment of every line.
    // A quarter second between sentences.
    addRaw("silence", kSilenceHeader, 0, std::vector<int16_t>(size_t(kRate / 4), 0));
    testkit::SpeechFile file;
    file.set = 1;
    file.bank = 1;
    for (const auto& [code, e] : events) {
      testkit::SpeechEvent ev;
      ev.number = int16_t(code);
      ev.expiry = uint16_t(e.expiry);
      ev.priority = uint16_t(e.priority);
      ev.args = uint8_t(e.args);
      std::set<int> filtered;
      for (const Line& l : lines)
        if (l.code == code)
          for (const auto& m : l.masks) filtered.insert(m.first);
      ev.filterArgs.assign(filtered.begin(), filtered.end());
      for (const Line& l : lines) {
        if (l.code != code) continue;
        testkit::SpeechTemplate t;
        // Lines that need a bit of their arguments come first; the catch-all only when none answers.
        t.weight = l.masks.empty() ? 0 : 1;
        for (int a : ev.filterArgs) {
          uint32_t mask = 0;
          for (const auto& m : l.masks)
            if (m.first == a) mask = m.second;
          t.filterMasks.push_back(mask);
        }
        const std::vector<std::string> parts = fragments(l.text[lang]);
        for (size_t k = 0; k < parts.size(); ++k) {
          if (!blank(parts[k])) {
            const uint16_t id = nextId++;
            if (id >= kSilenceHeader) refuseSpeech("more than 998 line pieces");
            char name[16];
            std::snprintf(name, sizeof name, "l%05u", unsigned(id));
            addPiece(name, id, 0, said(parts[k], lang, false), 8.0, l.where);
            testkit::SpeechSlot slot;
            slot.header = id;
            t.slots.push_back(slot);
          }
          if (k + 1 < parts.size()) {
            testkit::SpeechSlot slot;
            const bool excited = l.code == Audio::kSpeechNameCode && passes(l, std::array<int32_t, 2>{0, 2}.data(), 2);
            slot.header = excited ? kNameExcited : kNameCalm;
            slot.kind = 1;
            slot.arg = uint8_t(l.nameArg);
            t.slots.push_back(slot);
          }
        }
        if (t.slots.size() > 12) refuseSpeech(l.where + ": more than twelve pieces");
        if (t.slots.empty()) refuseSpeech(l.where + ": nothing to say");
        ev.templates.push_back(t);
      }
      file.events.push_back(ev);
    }
    // The names, calm and excited.
    for (const auto& [id, name] : players) {
      char stem[16];
      std::snprintf(stem, sizeof stem, "pn%05d", int(id));
      addPiece(stem, kNameCalm, uint16_t(id), said(name, lang, false), 1.5, "the name of " + name);
      std::snprintf(stem, sizeof stem, "ps%05d", int(id));
      addPiece(stem, kNameExcited, uint16_t(id), said(name, lang, true), 1.5, "the name of " + name);
    }
    std::vector<uint8_t> evt = testkit::writeSpeechEventFile(file);
    const std::vector<uint8_t> hdrBig = headers.build(), datBig = data.build();

    // Linked as the game links them: the speech library must assemble a phrase for every code and line.
    {
      SPCH_setallocator([](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
      SPCH_hostservices()->clock = checkClock;
      if (!SPCH_init([](const SPCH_PLAYREQ* r) { played().push_back(*r); }, 0, SPCH_datarate(kRate, 16, 1)))
        refuseSpeech("the speech library did not start");
      std::vector<uint8_t> table(size_t(SPCH_headertablesize(2400)));
      SPCH_setheadertable(2400, table.data());
      std::vector<uint8_t> image = evt;
      if (!SPCH_addeventfile(image.data(), uint32_t(image.size()), 0)) refuseSpeech(std::string("pbp_") + languages[lang] + ".evt is refused by the speech library");
      // Every header of the bank, the names included (the lengths do not matter to the assembly).
      std::vector<std::vector<uint8_t>> hdrImages;
      for (uint16_t id = 1; id < nextId; ++id) hdrImages.push_back(pieceHeader(id, 0, kUnit));
      for (const auto& p : players) {
        hdrImages.push_back(pieceHeader(kNameCalm, uint16_t(p.first), kUnit));
        hdrImages.push_back(pieceHeader(kNameExcited, uint16_t(p.first), kUnit));
      }
      for (auto& h : hdrImages)
        if (SPCH_addheader(h.data(), uint32_t(h.size())) < 0) refuseSpeech("a header is refused by the speech library");
      auto assembles = [&](int32_t code, int32_t count, const int32_t* args) {
        played().clear();
        SPCH_stopall();
        if (!SPCH_postevent(SPCH_makecode(1, 1, code), count, args)) return false;
        return SPCH_update(0) > 0 && !played().empty();
      };
      const int32_t none[25] = {};
      for (const Audio::SpeechCode& c : Audio::kSpeechCodes) {
        if (c.code == Audio::kSpeechNameCode) continue;
        if (!assembles(c.code, c.args, none)) refuseSpeech("no phrase assembles for speech event " + std::to_string(c.code));
      }
      for (const Audio::SpeechLine& s : Audio::kSpeechLines)
        if (!assembles(s.code, s.count, s.args)) refuseSpeech("no phrase assembles for the director's phrase " + std::to_string(s.phrase));
      for (const auto& p : players)
        for (int32_t kind : {1, 2}) {
          const int32_t args[2] = {p.first, kind};
          if (!assembles(Audio::kSpeechNameCode, 2, args)) refuseSpeech("the name of player " + std::to_string(p.first) + " does not assemble");
        }
      SPCH_removeeventfile(image.data(), 0);
      SPCH_shutdown();
    }
    audioArchive.add(std::string("pbp_") + languages[lang] + ".evt", evt);
    audioArchive.add(std::string("hdr_") + languages[lang] + ".big", hdrBig);
    writeFile(out / "data/audio" / (std::string("dat_") + languages[lang] + ".big"), datBig);
  }
  fs::remove_all(scratch);
  return true;
}

}  // namespace sample
