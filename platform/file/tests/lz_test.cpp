#include "platform/file/lz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/pack_reference.h"
#include "testkit/pack_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes pack(const Bytes& data) {
  Bytes out(PACK_bound(data.size()));
  const size_t n = PACK_compress(data.data(), data.size(), out.data(), out.size(), true);
  EXPECT_GT(n, 0u);
  out.resize(n);
  return out;
}

// Decodes into a buffer of exactly the announced size and checks the packed length.
Bytes unpackChecked(const Bytes& packed) {
  const uint32_t size = PACK_unpackedsize(packed.data(), packed.size());
  Bytes out(size);
  size_t packedLength = 0;
  const int64_t rc = PACK_decode(out.data(), out.size(), packed.data(), packed.size(), &packedLength);
  EXPECT_EQ(rc, static_cast<int64_t>(size)) << PACK_errortext(static_cast<int>(rc));
  EXPECT_EQ(packedLength, packed.size());
  return out;
}

// Mixed data: text with repeats, runs, near-repeats far apart, random bytes.
Bytes mixedData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const char* words[] = {"goal ", "keeper ", "pass ", "the ", "midfield ", "offside ", "corner "};
  while (out.size() < n) {
    switch (rng() % 5) {
      case 0: for (int i = 0; i < 40; ++i) { const char* w = words[rng() % 7]; out.insert(out.end(), w, w + std::strlen(w)); } break;
      case 1: out.insert(out.end(), 1 + rng() % 2000, static_cast<uint8_t>(rng())); break;
      case 2: for (int i = 0, k = 1 + rng() % 300; i < k; ++i) out.push_back(static_cast<uint8_t>(rng())); break;
      case 3: if (out.size() > 20000) { size_t from = out.size() - 20000 + rng() % 5000; size_t len = rng() % 3000; for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]); } break;
      case 4: if (out.size() > 100) { size_t from = out.size() - 1 - rng() % 100; size_t len = rng() % 1200; for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]); } break;
    }
  }
  out.resize(n);
  return out;
}

TEST(PackTest, KnownVectorsPackAndUnpack) {
  struct Case { std::string source; Bytes packed; };
  const Case cases[] = {
      {"abc", {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x61, 0x62, 0x63}},
      {std::string(40, 'a'), {0x10, 0xFB, 0x00, 0x00, 0x28, 0x9F, 0x40, 0x00, 0x61, 0xE0, 0x61, 0x61, 0x61, 0x61, 0xFC}},
      {"abcabcabcabcabcabcabc", {0x10, 0xFB, 0x00, 0x00, 0x15, 0x8A, 0xC0, 0x02, 0x61, 0x62, 0x63, 0xE0, 0x63, 0x61, 0x62, 0x63, 0xFC}},
      {"", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Bytes source = bytesOf(c.source);
    EXPECT_EQ(pack(source), c.packed);
    EXPECT_EQ(PACK_compress(source.data(), source.size(), nullptr, 0, false), c.packed.size());
    EXPECT_EQ(unpackChecked(c.packed), source);
    size_t scanned = 0;
    EXPECT_EQ(PACK_scan(c.packed.data(), c.packed.size(), &scanned), static_cast<int64_t>(source.size()));
    EXPECT_EQ(scanned, c.packed.size());
  }
}

TEST(PackTest, OffsetOneRepeatsTheLastByte) {
  const Bytes block = testkit::PackStream(11).ref2("x", 10, 1).end().bytes();
  Bytes out(11);
  EXPECT_EQ(PACK_unpack(block.data(), block.size(), out.data(), out.size()), 11u);
  EXPECT_EQ(out, Bytes(11, 'x'));
}

TEST(PackTest, FourByteReferenceReachesBeyondSixtyFourKilobytes) {
  // The packer's window never needs offset bit 16, but streams may use it.
  testkit::PackStream stream(4 + 68 * 1028 + 5);
  stream.run("wxyz");
  for (int i = 0; i < 68; ++i) stream.ref4("", 1028, 1);
  stream.ref4("", 5, 4 + 68 * 1028).end();
  const Bytes& block = stream.bytes();
  Bytes out(4 + 68 * 1028 + 5);
  ASSERT_EQ(PACK_unpack(block.data(), block.size(), out.data(), out.size()), out.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), bytesOf("wxyz"));
  EXPECT_EQ(std::count(out.begin() + 4, out.end() - 5, 'z'), 68 * 1028);
  EXPECT_EQ(Bytes(out.end() - 5, out.end()), bytesOf("wxyzz"));
}

TEST(PackTest, LargeSourceGetsFourByteHeader) {
  const Bytes source(0x1000000, 7);
  const Bytes packed = pack(source);
  ASSERT_GE(packed.size(), 6u);
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), (Bytes{0x90, 0xFB, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(unpackChecked(packed), source);
}

TEST(PackTest, RoundTripsEveryKindAndShape) {
  std::vector<Bytes> sources;
  for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 113, 117}) sources.push_back(mixedData(n, static_cast<uint32_t>(n)));
  sources.push_back(Bytes(5000, 0));                // long runs: 4-byte commands of length 1028
  sources.push_back(mixedData(70000, 1));           // beyond the window
  sources.push_back(mixedData(300000, 2));
  Bytes noise(20000);
  std::mt19937 rng(9);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  sources.push_back(noise);                         // incompressible: literal runs only
  for (const Bytes& source : sources) {
    for (uint8_t kind : {0x10, 0x11, 0x90, 0x91}) {
      SCOPED_TRACE(testing::Message() << "size " << source.size() << " kind " << int(kind));
      const Bytes block = testkit::packBytesAs(source, kind, 0xABCDEF);
      EXPECT_EQ(PACK_unpackedsize(block.data(), block.size()), source.size());
      EXPECT_TRUE(PACK_ispacked(block.data(), block.size()));
      EXPECT_EQ(unpackChecked(block), source);
      Bytes out(source.size() + 3, 0xEE);
      EXPECT_EQ(PACK_unpack(block.data(), block.size(), out.data(), out.size()), source.size());
      EXPECT_TRUE(std::equal(source.begin(), source.end(), out.begin()));
      size_t scanned = 0;
      EXPECT_EQ(PACK_scan(block.data(), block.size(), &scanned), static_cast<int64_t>(source.size()));
      EXPECT_EQ(scanned, block.size());
    }
    EXPECT_LE(pack(source).size(), PACK_bound(source.size()));
  }
}

// Inputs that stress the match search: few distinct prefixes, long equal stretches, near-repeats whose
// best match lies behind many shorter ones, and matches that end at the window's edge.
std::vector<std::pair<std::string, Bytes>> searchCorpus() {
  std::vector<std::pair<std::string, Bytes>> corpus;
  std::mt19937 rng(77);
  auto make = [&](const char* name, size_t n, auto byteAt) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = byteAt(i);
    corpus.emplace_back(name, std::move(b));
  };
  make("two letters", 200000, [&](size_t) { return static_cast<uint8_t>('a' + (rng() & 1)); });
  make("four letters", 100000, [&](size_t) { return static_cast<uint8_t>('a' + (rng() & 3)); });
  make("noise", 50000, [&](size_t) { return static_cast<uint8_t>(rng()); });
  make("one byte", 40000, [&](size_t) { return uint8_t{7}; });
  Bytes runs;
  while (runs.size() < 150000) runs.insert(runs.end(), 1 + rng() % 600, static_cast<uint8_t>('a' + rng() % 3));
  corpus.emplace_back("long runs", runs);
  Bytes shortRuns;
  while (shortRuns.size() < 100000) shortRuns.insert(shortRuns.end(), 1 + rng() % 12, static_cast<uint8_t>(rng() & 1));
  corpus.emplace_back("short runs", shortRuns);
  // A block repeated with a few bytes changed in every copy: the longest match sits behind copies
  // that match only up to a change.
  Bytes mutated;
  Bytes block(700);
  for (auto& b : block) b = static_cast<uint8_t>(rng());
  while (mutated.size() < 120000) {
    for (int k = 0; k < 3; ++k) block[rng() % block.size()] = static_cast<uint8_t>(rng());
    mutated.insert(mutated.end(), block.begin(), block.end());
  }
  corpus.emplace_back("mutated copies", mutated);
  // Period 16383/16384/16385: matches right at the window's reach.
  for (size_t period : {16383u, 16384u, 16385u}) {
    Bytes b(period);
    for (auto& x : b) x = static_cast<uint8_t>('a' + (rng() & 1));
    Bytes twice = b;
    twice.insert(twice.end(), b.begin(), b.end());
    twice.insert(twice.end(), b.begin(), b.begin() + 3000);
    corpus.emplace_back("period " + std::to_string(period), twice);
  }
  // Runs that grow longer than every older run of their byte, and runs whose lengths and distances sit
  // around the command cost changes (lengths 10/11 and 67/68, offsets 1023/1024), so that the search
  // over a run must pick the step the cost allows.
  Bytes growing;
  for (size_t n = 1; growing.size() < 120000; n = n % 900 + 1 + rng() % 7) {
    growing.insert(growing.end(), n, static_cast<uint8_t>('x' + rng() % 2));
    if (rng() % 4 == 0) growing.push_back(static_cast<uint8_t>(rng()));
  }
  corpus.emplace_back("growing runs", growing);
  Bytes edges;
  while (edges.size() < 150000) {
    static const int kLengths[] = {8, 9, 10, 11, 12, 13, 66, 67, 68, 69, 70};
    edges.insert(edges.end(), static_cast<size_t>(kLengths[rng() % 11]), static_cast<uint8_t>(rng() % 3));
    if (rng() % 3 == 0) edges.insert(edges.end(), 1000 + rng() % 40, static_cast<uint8_t>(3 + rng() % 2));
  }
  corpus.emplace_back("runs at the cost edges", edges);
  // Pixel rows: a slowly rising byte, a noisy byte and two fixed ones, so that thousands of positions
  // share three bytes and few share four.
  Bytes pixels;
  for (uint32_t x = 0; pixels.size() < 100000; ++x) {
    const uint8_t px[4] = {static_cast<uint8_t>(x / 16), static_cast<uint8_t>(128 + rng() % 3), 200, 0xFF};
    pixels.insert(pixels.end(), px, px + 4);
  }
  corpus.emplace_back("pixel rows", pixels);
  // Fixed records, mostly zero, with a counter and small fields.
  Bytes records;
  for (uint32_t id = 0; records.size() < 100000; ++id) {
    uint8_t rec[32] = {};
    std::memcpy(rec, &id, 4);
    rec[4] = static_cast<uint8_t>(rng() % 4);
    rec[8] = static_cast<uint8_t>(rng() % 100);
    rec[12] = 0xFF;
    records.insert(records.end(), rec, rec + 32);
  }
  corpus.emplace_back("records", records);
  corpus.emplace_back("mixed", mixedData(300000, 11));
  // Program text: indented lines of a small vocabulary, separator lines, blocks copied whole from far
  // back, and stretches of noise longer than the window between them, so that the longer prefixes'
  // chains are wanted, left behind and taken up again.
  Bytes source;
  const char* const words[] = {"int32_t", "count", "index", "return", "const", "uint8_t*", "table", "row",
                               "if (", "for (", "while (", "value", "->", "::", "= 0;", "+ 1"};
  std::vector<size_t> lineStarts;
  for (int block = 0; block < 6; ++block) {
    for (int line = 0; line < 700; ++line) {
      lineStarts.push_back(source.size());
      source.insert(source.end(), 2 * (rng() % 7), ' ');
      if (rng() % 25 == 0) {
        const std::string rule = "// " + std::string(20 + rng() % 80, '-');
        source.insert(source.end(), rule.begin(), rule.end());
      } else if (rng() % 6 == 0 && lineStarts.size() > 40) {
        const size_t from = lineStarts[lineStarts.size() - 2 - rng() % 30];  // an earlier line again
        for (size_t i = from; i < source.size() && source[i] != '\n'; ++i) source.push_back(source[i]);
      } else {
        for (int w = 0, k = 2 + rng() % 8; w < k; ++w) {
          const char* word = words[rng() % 16];
          source.insert(source.end(), word, word + std::strlen(word));
          source.push_back(' ');
        }
      }
      source.push_back('\n');
    }
    if (block % 2 == 1) {
      const size_t from = rng() % (source.size() / 2), length = 500 + rng() % 3000;
      for (size_t i = 0; i < length; ++i) source.push_back(source[from + i]);
    }
    if (block == 2 || block == 4) {
      for (int i = 0; i < 20000; ++i) source.push_back(static_cast<uint8_t>(rng()));
    }
  }
  corpus.emplace_back("program text", source);
  for (size_t n = 0; n < 80; ++n) corpus.emplace_back("short " + std::to_string(n), mixedData(n, static_cast<uint32_t>(n + 100)));
  return corpus;
}

// The fast search must choose exactly what a walk over every candidate chooses: stored blocks and
// their checksums depend on the bytes.
TEST(PackTest, SearchMatchesTheStraightforwardWalk) {
  std::vector<int32_t> heads(PACK_HASHHEADS), links(PACK_CHAINLINKS);
  for (const auto& [name, source] : searchCorpus()) {
    SCOPED_TRACE(name);
    const Bytes expected = testkit::packStraightforward(source.data(), source.size());
    EXPECT_EQ(pack(source), expected);
    PACK_setworktables(heads.data(), links.data());
    EXPECT_EQ(pack(source), expected);
    PACK_setworktables(nullptr, nullptr);
    if (source.size() > 100000) {
      EXPECT_EQ(unpackChecked(expected), source);
    }
  }
}

TEST(PackTest, PreallocatedTablesGiveTheSameOutput) {
  const Bytes source = mixedData(50000, 3);
  const Bytes expected = pack(source);
  std::vector<int32_t> heads(PACK_HASHHEADS), links(PACK_CHAINLINKS);
  PACK_setworktables(heads.data(), links.data());
  const Bytes again = pack(source);
  const Bytes twice = pack(source);  // the head table is reset for every call
  PACK_setworktables(nullptr, nullptr);
  EXPECT_EQ(again, expected);
  EXPECT_EQ(twice, expected);
}

// Positions past 2 GiB (and up to the format's 4 GiB) still find their matches: the same source packed
// as if it lay that far into a longer one gives the same block.
TEST(PackTest, PositionsPastTwoGigabytesStillMatch) {
  const Bytes source = mixedData(50000, 5);
  const Bytes expected = pack(source);
  const uint32_t n = static_cast<uint32_t>(source.size());
  for (uint32_t first : {0x7FFFFFFFu - 20000u, 0x80000000u, 0xFFFFFFFFu - n}) {
    Bytes out(PACK_bound(source.size()));
    const size_t got = PACK_compressfrom(source.data(), source.size(), out.data(), out.size(), true, first);
    out.resize(got);
    EXPECT_EQ(out, expected) << std::hex << first;
  }
  EXPECT_EQ(PACK_compressfrom(source.data(), source.size(), nullptr, 0, false, 0xFFFFFFFFu - n + 1), 0u);
}

TEST(PackTest, CompressRefusesTooSmallRoom) {
  const Bytes source = mixedData(3000, 4);
  const size_t need = PACK_compress(source.data(), source.size(), nullptr, 0, false);
  Bytes exact(need);
  EXPECT_EQ(PACK_compress(source.data(), source.size(), exact.data(), exact.size(), true), need);
  Bytes small(need - 1);  // ASan catches a write past it
  EXPECT_EQ(PACK_compress(source.data(), source.size(), small.data(), small.size(), true), 0u);
  EXPECT_EQ(PACK_compress(source.data(), source.size(), nullptr, 100000, true), 0u);
}

TEST(PackTest, HeaderChecks) {
  const Bytes good = testkit::packText("header checks header checks");
  Bytes notFB = good;
  notFB[1] = 0xFA;
  Bytes other = good;
  other[0] = 0x30;  // sized kind of another packer
  Bytes out(100, 0x55);
  EXPECT_EQ(PACK_unpack(notFB.data(), notFB.size(), out.data(), out.size()), 0u);
  EXPECT_EQ(PACK_unpack(other.data(), other.size(), out.data(), out.size()), 0u);
  EXPECT_EQ(out, Bytes(100, 0x55));  // nothing written
  EXPECT_EQ(PACK_unpackedsize(notFB.data(), notFB.size()), 0u);
  EXPECT_EQ(PACK_unpackedsize(other.data(), other.size()), 27u);  // sized, though not decodable
  EXPECT_FALSE(PACK_ispacked(other.data(), other.size()));
  // The decoder does not test the second byte.
  EXPECT_EQ(PACK_decode(out.data(), out.size(), notFB.data(), notFB.size(), nullptr), 27);
  EXPECT_EQ(PACK_decode(out.data(), out.size(), nullptr, 0, nullptr), PACK_ERR_NOSOURCE);
  EXPECT_EQ(PACK_decode(out.data(), out.size(), other.data(), other.size(), nullptr), PACK_ERR_HEADER);

  struct SizeCase { Bytes header; uint32_t size; };
  const SizeCase sizes[] = {
      {{0x10, 0xFB, 0x01, 0x02, 0x03}, 0x010203},
      {{0x11, 0xFB, 0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03}, 0x010203},
      {{0x90, 0xFB, 0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {{0x91, 0xFB, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {{0x46, 0xFB, 0x00, 0x10, 0x00}, 0x1000},
      {{0xC6, 0xFB, 0x00, 0x00, 0x10, 0x00}, 0x1000},
      {{0x12, 0xFB, 0x00, 0x10, 0x00}, 0},       // unknown kind
      {{0x11, 0xFB, 0xAA, 0xBB, 0xCC, 0x01}, 0}, // header cut short
      {{0x10}, 0},
  };
  for (const SizeCase& c : sizes) {
    EXPECT_EQ(PACK_unpackedsize(c.header.data(), c.header.size()), c.size);
    EXPECT_EQ(PACK_getsize(c.header.data(), c.header.size()), c.size);
  }
}

TEST(PackTest, EveryTruncationFailsCleanly) {
  const Bytes source = mixedData(2000, 5);
  for (uint8_t kind : {0x10, 0x91}) {
    const Bytes block = testkit::packBytesAs(source, kind, 1);
    Bytes out(source.size());
    for (size_t n = 0; n < block.size(); ++n) {
      const Bytes cut(block.begin(), block.begin() + n);  // exact size: ASan sees any over-read
      EXPECT_LT(PACK_decode(out.data(), out.size(), cut.data(), cut.size(), nullptr), 0) << n;
      EXPECT_LT(PACK_scan(cut.data(), cut.size(), nullptr), 0) << n;
      EXPECT_EQ(PACK_unpack(cut.data(), cut.size(), out.data(), out.size()), 0u) << n;
    }
  }
}

TEST(PackTest, CorruptStreamsAreRefused) {
  using testkit::PackStream;
  struct Case { const char* what; Bytes block; size_t room; int error; };
  const Case cases[] = {
      {"output beyond the header size", PackStream(4).ref2("a", 10, 1).end().bytes(), 64, PACK_ERR_ROOM},
      {"literals beyond the header size", PackStream(2).end("abc").bytes(), 64, PACK_ERR_ROOM},
      {"room smaller than the header size", PackStream(11).ref2("x", 10, 1).end().bytes(), 10, PACK_ERR_ROOM},
      {"reference before the output", PackStream(5).ref2("ab", 3, 3).end().bytes(), 64, PACK_ERR_OFFSET},
      {"far reference at the start", PackStream(100).ref4("", 100, 70000).end().bytes(), 128, PACK_ERR_OFFSET},
      {"stream ends early", PackStream(20).ref3("abc", 10, 3).end().bytes(), 64, PACK_ERR_SHORT},
      {"no end command", PackStream(4).run("abcd").bytes(), 64, PACK_ERR_TRUNCATED},
      {"run past the input", PackStream(8).raw({0xE1, 'a', 'b', 'c'}).bytes(), 64, PACK_ERR_TRUNCATED},
      {"command cut short", PackStream(8).raw({0xC0, 0x00}).bytes(), 64, PACK_ERR_TRUNCATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out(c.room);
    EXPECT_EQ(PACK_decode(out.data(), out.size(), c.block.data(), c.block.size(), nullptr), c.error);
    EXPECT_EQ(PACK_unpack(c.block.data(), c.block.size(), out.data(), out.size()), 0u);
    if (c.error != PACK_ERR_ROOM || c.room > 11) {
      EXPECT_EQ(PACK_scan(c.block.data(), c.block.size(), nullptr), c.error);
    }
  }
}

TEST(PackTest, BytesAfterTheEndCommandAreNotPartOfTheBlock) {
  Bytes block = testkit::packText("trailing bytes, trailing bytes");
  const size_t length = block.size();
  block.insert(block.end(), {1, 2, 3, 4});
  Bytes out(64);
  size_t packedLength = 0;
  EXPECT_EQ(PACK_decode(out.data(), out.size(), block.data(), block.size(), &packedLength), 30);
  EXPECT_EQ(packedLength, length);
  EXPECT_EQ(PACK_scan(block.data(), block.size(), &packedLength), 30);
  EXPECT_EQ(packedLength, length);
}

TEST(PackTest, ScanReadsFourByteHeaders) {
  // A 0x90 block is scanned with its own header layout, so its packed length is right.
  const Bytes source = mixedData(1000, 6);
  const Bytes block = testkit::packBytesAs(source, 0x90);
  size_t packedLength = 0;
  EXPECT_EQ(PACK_scan(block.data(), block.size(), &packedLength), 1000);
  EXPECT_EQ(packedLength, block.size());
}

}  // namespace
