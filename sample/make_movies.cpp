// Builds the sample movies: an intro for each stadium of <sources>/db/stadiums.csv,
// "alocale/zvi<stadium>w6.vp6" and "alocale/zvi<stadium>s6.vp6" (320 x 240 JVX at 25 frames a second,
// five seconds of the stadium's grass in moving mowing stripes, with a crowd swell as its sound), and
// the subtitled full-screen movie of <sources>/movies/subtitles.csv with its subtitle tables and text
// tables in English and French. Every movie is played back through the game's movie player before it is
// written: its frame count, its duration and the length of its sound are checked, and every subtitle
// row's string must exist in both languages.
//
// Usage: zevo_make_movies <sources> <output folder>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/msgtable.h"
#include "sample/generator_files.h"
#include "testkit/jvx_writer.h"
#include "testkit/sound_writer.h"
#include "testkit/msgtable_writer.h"
#include "video/avmem.h"
#include "video/movie.h"
#include "video/subtitles.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kWidth = 320, kHeight = 240, kRate = 25, kQuantiser = 10;
constexpr int kIntroFrames = 5 * kRate, kSubtitledFrames = 4 * kRate;
constexpr int kAudioRate = 22050, kAudioPerFrame = kAudioRate / kRate;
const char* const kLanguages[2] = {"eng", "fre"};

struct Grass {
  int r, g, b;
  double stripe;
};

// Y, U and V of an RGB colour (full range, as the player's tables read JVX pictures).
void toYuv(double r, double g, double b, uint8_t* y, uint8_t* u, uint8_t* v) {
  auto clamp = [](double x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : std::lround(x)); };
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
  *y = clamp(luma);
  *u = clamp((b - luma) * 0.564 + 128);
  *v = clamp((r - luma) * 0.713 + 128);
}

// The stripes move 2 pixels a frame and repeat every 64: the pictures repeat every 32 frames.
constexpr int kCycle = 32;

// Frame n: mowing stripes of the grass sliding across, with a band of the bright stripe's colour turned
// the other way.
testkit::JvxImage grassPicture(const Grass& grass, int n) {
  testkit::JvxImage im(kWidth, kHeight);
  const double light = 1.0 + grass.stripe, dark = 1.0 - grass.stripe;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool band = y >= 96 && y < 144;
      const bool lightStripe = ((x + (band ? 64 - 2 * (n % kCycle) : 2 * (n % kCycle))) / 32) % 2 == 0;
      const double f = lightStripe ? light : dark;
      uint8_t yy, uu, vv;
      toYuv(grass.r * f, grass.g * f, grass.b * f, &yy, &uu, &vv);
      im.y[size_t(y) * kWidth + x] = yy;
      if (y % 2 == 0 && x % 2 == 0) {
        im.u[size_t(y / 2) * (kWidth / 2) + x / 2] = uu;
        im.v[size_t(y / 2) * (kWidth / 2) + x / 2] = vv;
      }
    }
  return im;
}

// A crowd swell: noise rising to a roar in the middle and falling away, 16-bit mono.
std::vector<int16_t> crowdSwell(int samples, uint32_t seed) {
  std::vector<int16_t> out(static_cast<size_t>(samples));
  uint32_t state = seed | 1u;
  double low = 0;
  for (int i = 0; i < samples; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double noise = double(int32_t(state)) / 2147483648.0;
    low += (noise - low) * 0.2;  // a murmur, not a hiss
    const double t = double(i) / samples;
    const double envelope = 0.15 + 0.75 * std::sin(3.14159265 * t);
    out[size_t(i)] = int16_t(std::lround(low * envelope * 20000.0));
  }
  return out;
}

Bytes pcmBytes(const int16_t* samples, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    out.push_back(uint8_t(samples[i] & 0xFF));
    out.push_back(uint8_t((samples[i] >> 8) & 0xFF));
  }
  return out;
}

// The video chunks of `frames` pictures of the grass, a key frame every second; a picture of the cycle
// is encoded once as a key frame and once from the picture before it.
std::vector<Bytes> encode(const Grass& grass, int frames) {
  std::vector<testkit::JvxImage> pictures;
  for (int n = 0; n < kCycle; ++n) pictures.push_back(grassPicture(grass, n));
  std::map<int, Bytes> keys, predicted;
  std::vector<Bytes> chunks;
  for (int i = 0; i < frames; ++i) {
    const int n = i % kCycle;
    if (i % kRate == 0) {
      if (!keys.count(n)) keys[n] = testkit::jvx_encode_key(pictures[size_t(n)], kQuantiser);
      chunks.push_back(keys[n]);
    } else {
      if (!predicted.count(n))
        predicted[n] = testkit::jvx_encode_predicted('m', pictures[size_t(n)], pictures[size_t((n + kCycle - 1) % kCycle)], kQuantiser);
      chunks.push_back(predicted[n]);
    }
  }
  return chunks;
}

// The movie file: a video chunk for every frame, each followed by its share of the sound.
Bytes movieFile(const std::vector<Bytes>& video, const std::vector<int16_t>& sound) {
  testkit::StreamSection section = testkit::pcmStreamSection(kAudioRate, 1, int(sound.size()), kAudioPerFrame, 0);
  for (size_t b = 0; b < section.blocks.size(); ++b) {
    const int first = int(b) * kAudioPerFrame;
    section.blocks[b].channels[0] = pcmBytes(sound.data() + first, int(section.blocks[b].frames));
  }
  // The stream file's chunks, cut apart to be laid between the video chunks.
  const Bytes stream = testkit::writeStreamFile({section});
  std::vector<Bytes> audio;
  for (size_t at = 0; at + 8 <= stream.size();) {
    uint32_t size = 0;
    std::memcpy(&size, stream.data() + at + 4, 4);
    audio.emplace_back(stream.begin() + long(at), stream.begin() + long(at + size));
    at += size;
  }
  Bytes file;
  size_t nextAudio = 0;
  for (size_t i = 0; i < video.size(); ++i) {
    testkit::movie_append(file, video[i]);
    // The header and the frame's block; the end chunk after the last frame.
    const size_t upTo = i == 0 ? 2 : i + 1 == video.size() ? audio.size() : nextAudio + 1;
    for (; nextAudio < upTo && nextAudio < audio.size(); ++nextAudio) testkit::movie_append(file, audio[nextAudio]);
  }
  return file;
}

void* hostAlloc(const char*, size_t size, size_t alignment, uint32_t) {
  if (alignment < 16) alignment = 16;
  return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void hostFree(void* p) { free(p); }

// Plays the movie back through the game's player and checks what it shows and what it plays.
void check(const std::string& name, const Bytes& file, int frames) {
  AV::Movie movie(file.data(), 4u << 20, int32_t(file.size()), true);
  FRAME* f = movie.Start(1, 33);
  if (!f || f->width != kWidth || f->height != kHeight) throw std::runtime_error(name + ": no 320 x 240 first frame");
  movie.ReleaseFrame(f);
  int shown = 1;
  while (FRAME* g = movie.FetchFrame(float(shown))) {
    movie.ReleaseFrame(g);
    ++shown;
  }
  if (shown != frames) throw std::runtime_error(name + ": " + std::to_string(shown) + " frames played, " + std::to_string(frames) + " made");
  const double duration = shown / double(movie.FrameRate());
  // The sound: every "SCDl" block's frames.
  uint64_t soundFrames = 0;
  for (size_t at = 0; at + 8 <= file.size();) {
    uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    size &= 0xFFFFFF;
    if (size < 8 || at + size > file.size()) throw std::runtime_error(name + ": a chunk runs off the file");
    if (std::memcmp(file.data() + at, "SCDl", 4) == 0) {
      uint32_t n = 0;
      std::memcpy(&n, file.data() + at + 8, 4);
      soundFrames += n;
    }
    at += size;
  }
  const double sound = double(soundFrames) / kAudioRate;
  if (std::fabs(sound - duration) > 1.0 / kRate)
    throw std::runtime_error(name + ": " + std::to_string(sound) + " s of sound for " + std::to_string(duration) + " s of pictures");
}

std::vector<uint8_t> wideString(const std::string& text) {
  std::vector<uint8_t> out;
  for (unsigned char c : text) {
    out.push_back(c);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

void build(const fs::path& sources, const fs::path& out) {
  AV_setallochooks(hostAlloc, hostFree, 0);
  std::map<int, Grass> grass;
  for (const auto& row : sample::csvRows(sources / "scene" / "pitch.csv"))
    grass[std::stoi(row.at(0))] = {std::stoi(row.at(1)), std::stoi(row.at(2)), std::stoi(row.at(3)), std::stod(row.at(4))};
  // The pictures of each pitch type, encoded once.
  std::map<int, std::vector<Bytes>> videoOfPitch;
  for (const auto& row : sample::csvRows(sources / "db" / "stadiums.csv")) {
    const int stadium = std::stoi(row.at(0));
    const int pitch = std::stoi(row.at(9));
    if (!grass.count(pitch)) throw std::runtime_error(row.back() + ": no grass for pitch type " + row.at(9));
    if (!videoOfPitch.count(pitch)) videoOfPitch[pitch] = encode(grass[pitch], kIntroFrames);
    const Bytes file = movieFile(videoOfPitch[pitch], crowdSwell(kIntroFrames * kAudioPerFrame, uint32_t(stadium) * 7919u));
    for (const char* shape : {"w", "s"}) {
      const std::string name = "alocale/zvi" + std::to_string(stadium) + shape + "6.vp6";
      check(name, file, kIntroFrames);
      sample::writeFile(out / name, file);
    }
  }
  // The subtitled movie, its table and its texts.
  std::string table = "FRAME\tSTRINGID\tJUSTIFY_X\n";
  testkit::MsgTableLayout texts[2];
  for (auto& t : texts) t.columns.resize(1);
  int id = 0;
  for (const auto& row : sample::csvRows(sources / "movies" / "subtitles.csv")) {
    table += row.at(0) + "\t" + std::to_string(id++) + "\t" + row.at(1) + "\n";
    for (int l = 0; l < 2; ++l) {
      const std::vector<uint8_t> s = wideString(row.at(2 + size_t(l)));
      texts[l].columns[0].push_back(std::string(s.begin(), s.end()));
    }
  }
  // The first seconds of the first pitch's pictures.
  std::vector<Bytes> video = videoOfPitch.begin()->second;
  video.resize(kSubtitledFrames);
  const Bytes movie = movieFile(video, crowdSwell(kSubtitledFrames * kAudioPerFrame, 12345u));
  check("alocale/qvl_intro_eng.vp6", movie, kSubtitledFrames);
  sample::writeFile(out / "alocale/qvl_intro_eng.vp6", movie);
  AV::SubtitleTable* parsed = AV::SUBTITLE_parse(table.data(), table.size());
  if (!parsed || parsed->count != id) throw std::runtime_error("the subtitle table does not read back");
  for (int l = 0; l < 2; ++l) {
    Bytes loc = testkit::write_msgtable(texts[l]);
    Bytes copy = loc;
    MSGTABLE strings{};
    if (!MSGTABLE_prepare(&strings, copy.data(), copy.size()))
      throw std::runtime_error(std::string("the ") + kLanguages[l] + " text table does not read back");
    for (int32_t r = 0; r < parsed->count; ++r)
      if (!MSGTABLE_find(&strings, parsed->rows[r].stringId))
        throw std::runtime_error("subtitle row " + std::to_string(r) + " has no " + kLanguages[l] + " text");
    const std::string base = std::string("alocale/qvl_intro_") + kLanguages[l];
    sample::writeFile(out / (base + ".loc"), loc);
    sample::writeFile(out / (base + ".stf"), Bytes(table.begin(), table.end()));
  }
  AV::SUBTITLE_free(parsed);
  AV_setallochooks(nullptr, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_movies", build); }
