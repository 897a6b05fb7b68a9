/*
 * Turns a SceneSpec into a scene file image and, in the other direction, checks such an image and
 * turns it into a SceneView. writeScene appends zeroed tables through Layout and links them by
 * storing byte offsets in their parents; texts are queued and placed by finish() after the last
 * table. readScene drives a Walker, which reads the name lists, objects, auxiliary records and
 * hooks, stops at the first failure and has its view handed over only on success. Both directions
 * share the record sizes and limits below, so a layout change has to be made on both sides.
 */
#include "testkit/scene_writer.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include "testkit/bytes.h"

namespace testkit {

namespace {

// Record sizes in bytes: allocation units and strides for the writer, strides and bounds for the
// reader. The header and an object are both 108 bytes but are separate values. The field offsets
// used in writeScene, run() and object() have to stay inside these sizes.
constexpr uint32_t kHeader = 108, kObject = 108, kGroup = 24, kFileEntry = 12, kArg = 8, kBinding = 20,
                   kPart = 88, kNamedVariable = 12, kNodeLink = 8, kHook = 8, kAux = 20;
constexpr size_t kMaxArgs = 5, kMaxGroupFiles = 256;
// The highest layer index, not a count: a scene may have one layer more than this, 31, which is
// why run() compares its layer count with kMaxLayer + 1.
constexpr int32_t kMaxLayer = 30;

class Layout {
 public:
  // Starts as the zeroed header, so the first alloc returns 108 and no table or text can land at
  // offset 0, the value that means none.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kHeader, 0);

  // Appends zeroed bytes and returns where they start. The vector may move as it grows, so callers
  // keep offsets and never pointers into it. A field the caller leaves unwritten reads as 0, not
  // as the unbound value -1.
  uint32_t alloc(uint32_t size) {
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.resize(bytes.size() + size, 0);
    return at;
  }
  void word(uint32_t at, int32_t v) { putLe32(bytes, at, static_cast<uint32_t>(v)); }
  void real(uint32_t at, float f) {
    // Copies the bit pattern of the float, so that it goes through the same little-endian store as
    // the integers.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putLe32(bytes, at, u);
  }
  // The field at `at` will hold the offset of `text` (with `lead` bytes of 0 in front of it).
  void text(uint32_t at, const std::string& text, uint32_t lead = 0) { texts_.push_back({at, text, lead}); }
  // Places the queued texts and fills in the fields that wait for them. It belongs after the last
  // table and runs once: a text queued later would leave its field at 0, and a second call would
  // append the texts again.
  void finish() {
    std::map<std::pair<std::string, uint32_t>, uint32_t> placed;
    for (const Text& t : texts_) {
      // Equal texts with an equal lead share one copy. The lead is part of the key because the
      // stored offset points at the lead bytes, not at the first character.
      auto key = std::make_pair(t.text, t.lead);
      auto it = placed.find(key);
      if (it == placed.end()) {
        // The zero fill of alloc supplies both the lead bytes and the terminator: "stad" with a
        // lead of 1 takes 1 + 4 + 1 = 6 bytes, its first letter at offset at + 1.
        const uint32_t at = alloc(t.lead + static_cast<uint32_t>(t.text.size()) + 1);
        std::memcpy(&bytes[at + t.lead], t.text.data(), t.text.size());
        it = placed.emplace(key, at).first;
      }
      word(t.at, static_cast<int32_t>(it->second));
    }
    while (bytes.size() % 4) bytes.push_back(0);
  }

 private:
  struct Text {
    uint32_t at;
    std::string text;
    uint32_t lead;
  };
  std::vector<Text> texts_;
};

// Tags need an exact length because the reader takes four bytes from the file without looking for
// a terminator.
void requireTag(const std::string& tag, const char* what) {
  if (tag.size() != 4) throw std::invalid_argument(std::string(what) + " \"" + tag + "\" is not four characters");
}

// Writes an argument table and returns its offset, or 0 for an empty list, which the callers store
// as the offset meaning none. The limit is checked before anything is allocated. The second word
// of each record is set to -1; the Walker does not read it.
uint32_t writeArgs(Layout& l, const std::vector<int32_t>& args) {
  if (args.size() > kMaxArgs) throw std::invalid_argument("more than 5 arguments");
  if (args.empty()) return 0;
  const uint32_t at = l.alloc(kArg * static_cast<uint32_t>(args.size()));
  for (size_t i = 0; i < args.size(); ++i) {
    l.word(at + kArg * static_cast<uint32_t>(i), args[i]);
    l.word(at + kArg * static_cast<uint32_t>(i) + 4, -1);
  }
  return at;
}

// The number of "%d" conversions of a format string, or -1 when it holds any other conversion.
int conversions(const std::string& format) {
  int count = 0;
  // Digits between the percent sign and the d count as a width, and a doubled percent sign is
  // literal text: "a%%_%02d" gives 1, while "%s" or a lone percent sign at the end gives -1.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j >= format.size() || format[j] != 'd') return -1;
    ++count;
    i = j;
  }
  return count;
}

}  // namespace

// Tables are allocated depth first, and a parent's offset field is written as soon as its child
// table exists. Bindings, draw layers and the layer count are stored as given; their ranges are
// checked by readScene. An exception discards the unfinished layout, so the caller gets a whole
// file or none.
std::vector<uint8_t> writeScene(const SceneSpec& spec) {
  Layout l;
  // Allocated first, so the table follows the header directly and object o lies at 108 + 108 * o,
  // the second one at 216.
  const uint32_t objects = l.alloc(kObject * static_cast<uint32_t>(spec.objects.size()));
  // At most 59 bytes are copied, so byte 59 stays 0 and the loaded flag at 60, which the reader
  // requires to be 0, is not touched.
  std::memcpy(&l.bytes[0], spec.banner.data(), std::min<size_t>(spec.banner.size(), 59));
  l.word(64, static_cast<int32_t>(spec.objects.size()));
  // With no objects alloc(0) still returns 108, so the offset is set to 0 explicitly.
  l.word(68, spec.objects.empty() ? 0 : static_cast<int32_t>(objects));
  l.word(72, spec.layers);
  for (size_t o = 0; o < spec.objects.size(); ++o) {
    const SceneObjectSpec& s = spec.objects[o];
    const uint32_t at = objects + kObject * static_cast<uint32_t>(o);
    requireTag(s.modelTag, "model tag");
    l.word(at + 0, s.presence);
    l.word(at + 4, s.presenceValue);
    l.word(at + 12, s.show);
    l.word(at + 20, s.userValue);
    l.word(at + 24, s.matrix);
    l.word(at + 28, s.bounds ? 1 : 0);
    for (int i = 0; i < 3; ++i) l.real(at + 32 + 4 * static_cast<uint32_t>(i), s.centre[i]);
    l.real(at + 44, s.radius);
    l.word(at + 48, s.spareBinding);
    l.word(at + 56, static_cast<int32_t>(s.groups.size()));
    l.word(at + 64, static_cast<int32_t>(s.parts.size()));
    l.word(at + 72, s.setup);
    l.word(at + 76, s.draw);
    l.word(at + 80, s.drawLayer);
    l.word(at + 84, s.release);
    l.word(at + 88, s.argument);
    // An empty name keeps offset 0, which the reader turns back into an empty text. The lead of 1
    // has to match the one object() passes to text().
    if (!s.name.empty()) l.text(at + 96, s.name, 1);
    l.text(at + 100, s.modelTag);
    if (!s.groups.empty()) {
      // The whole group table is reserved before any file or binding table of its groups, so its
      // records stay contiguous and can be reached by stride.
      const uint32_t groups = l.alloc(kGroup * static_cast<uint32_t>(s.groups.size()));
      l.word(at + 60, static_cast<int32_t>(groups));
      for (size_t g = 0; g < s.groups.size(); ++g) {
        const SceneTextureGroupSpec& group = s.groups[g];
        const uint32_t ga = groups + kGroup * static_cast<uint32_t>(g);
        if (group.files.size() > kMaxGroupFiles) throw std::invalid_argument("more than 256 files in a group");
        requireTag(group.pageTag, "page tag");
        l.word(ga + 0, static_cast<int32_t>(group.files.size()));
        l.word(ga + 8, static_cast<int32_t>(group.bindings.size()));
        l.text(ga + 16, group.pageTag);
        if (!group.files.empty()) {
          const uint32_t files = l.alloc(kFileEntry * static_cast<uint32_t>(group.files.size()));
          l.word(ga + 4, static_cast<int32_t>(files));
          for (size_t f = 0; f < group.files.size(); ++f) {
            const uint32_t fa = files + kFileEntry * static_cast<uint32_t>(f);
            // An entry without a file keeps offset 0; its arguments are still written.
            if (!group.files[f].format.empty()) l.text(fa, group.files[f].format);
            l.word(fa + 4, static_cast<int32_t>(group.files[f].args.size()));
            // writeArgs may grow the buffer before word() stores the result; fa is an offset, so
            // it stays valid.
            l.word(fa + 8, static_cast<int32_t>(writeArgs(l, group.files[f].args)));
          }
        }
        if (!group.bindings.empty()) {
          const uint32_t bindings = l.alloc(kBinding * static_cast<uint32_t>(group.bindings.size()));
          l.word(ga + 12, static_cast<int32_t>(bindings));
          for (size_t b = 0; b < group.bindings.size(); ++b) {
            const uint32_t ba = bindings + kBinding * static_cast<uint32_t>(b);
            l.word(ba, group.bindings[b].slot);
            l.word(ba + 4, group.bindings[b].variable);
            l.word(ba + 8, -1);
          }
        }
      }
    }
    if (!s.parts.empty()) {
      const uint32_t parts = l.alloc(kPart * static_cast<uint32_t>(s.parts.size()));
      l.word(at + 68, static_cast<int32_t>(parts));
      for (size_t p = 0; p < s.parts.size(); ++p) {
        const ScenePartSpec& part = s.parts[p];
        const uint32_t pa = parts + kPart * static_cast<uint32_t>(p);
        if (part.layer < 0 || part.layer > kMaxLayer) throw std::invalid_argument("part layer outside 0..30");
        l.word(pa + 0, part.layer);
        // Written even when empty: a lone terminator still gets a nonzero offset, and the reader
        // refuses a part whose model offset is 0.
        l.text(pa + 4, part.model);
        l.word(pa + 8, part.firstParameter);
        l.word(pa + 16, part.secondParameter);
        l.word(pa + 24, part.createValue);
        l.word(pa + 32, part.morphWeights);
        l.word(pa + 36, part.morphCount);
        l.word(pa + 40, static_cast<int32_t>(part.args.size()));
        l.word(pa + 44, static_cast<int32_t>(writeArgs(l, part.args)));
        l.word(pa + 48, static_cast<int32_t>(part.variables.size()));
        // The count is written either way, the offset only when there is a table, so an empty list
        // reads as count 0 and offset 0.
        if (!part.variables.empty()) {
          const uint32_t vars = l.alloc(kNamedVariable * static_cast<uint32_t>(part.variables.size()));
          l.word(pa + 52, static_cast<int32_t>(vars));
          for (size_t v = 0; v < part.variables.size(); ++v) {
            l.word(vars + kNamedVariable * static_cast<uint32_t>(v), part.variables[v].name);
            l.word(vars + kNamedVariable * static_cast<uint32_t>(v) + 4, part.variables[v].variable);
          }
        }
        l.word(pa + 56, static_cast<int32_t>(part.nodes.size()));
        if (!part.nodes.empty()) {
          const uint32_t nodes = l.alloc(kNodeLink * static_cast<uint32_t>(part.nodes.size()));
          l.word(pa + 60, static_cast<int32_t>(nodes));
          for (size_t n = 0; n < part.nodes.size(); ++n) {
            l.word(nodes + kNodeLink * static_cast<uint32_t>(n), part.nodes[n].name);
            l.word(nodes + kNodeLink * static_cast<uint32_t>(n) + 4, part.nodes[n].target);
          }
        }
        l.word(pa + 64, part.matrixSource);
        l.word(pa + 68, part.enable);
        l.word(pa + 76, part.state);
      }
    }
  }
  l.word(76, static_cast<int32_t>(spec.aux.size()));
  if (!spec.aux.empty()) {
    const uint32_t aux = l.alloc(kAux * static_cast<uint32_t>(spec.aux.size()));
    l.word(80, static_cast<int32_t>(aux));
    for (size_t a = 0; a < spec.aux.size(); ++a) {
      const uint32_t aa = aux + kAux * static_cast<uint32_t>(a);
      // Each of the three texts has its own offset word, at 0, 4 and 8 of the record; the binding
      // follows at 12.
      for (uint32_t t = 0; t < 3; ++t)
        if (!spec.aux[a].texts[t].empty()) l.text(aa + 4 * t, spec.aux[a].texts[t]);
      l.word(aa + 12, spec.aux[a].binding);
    }
  }
  l.word(84, static_cast<int32_t>(spec.hooks.size()));
  if (!spec.hooks.empty()) {
    const uint32_t hooks = l.alloc(kHook * static_cast<uint32_t>(spec.hooks.size()));
    l.word(88, static_cast<int32_t>(hooks));
    for (size_t h = 0; h < spec.hooks.size(); ++h) {
      l.word(hooks + kHook * static_cast<uint32_t>(h), spec.hooks[h].kind);
      l.word(hooks + kHook * static_cast<uint32_t>(h) + 4, spec.hooks[h].value);
    }
  }
  // Writes the count at countField and the table offset in the word after it, so the two header
  // fields must be adjacent: 92 and 96, then 100 and 104. The table holds one text offset per
  // name, and its order gives the indexes that parts use.
  auto nameList = [&](uint32_t countField, const std::vector<std::string>& names) {
    l.word(countField, static_cast<int32_t>(names.size()));
    if (names.empty()) return;
    const uint32_t list = l.alloc(4 * static_cast<uint32_t>(names.size()));
    l.word(countField + 4, static_cast<int32_t>(list));
    for (size_t i = 0; i < names.size(); ++i) l.text(list + 4 * static_cast<uint32_t>(i), names[i]);
  };
  nameList(92, spec.variableNames);
  nameList(100, spec.nodeNames);
  // Has to come last, since the text() calls above only queued their fields and the texts go
  // behind the final table.
  l.finish();
  return l.bytes;
}

// --- The checking reader -----------------------------------------------------------------------------

namespace {

// Checks a file from the header downwards. The checks return false after recording a reason, so
// they can be chained with || and the first failure ends the walk. It keeps a reference to the
// file and a pointer to the view, and both must outlive it.
class Walker {
 public:
  Walker(const std::vector<uint8_t>& file, int32_t bindingCount, SceneView* view)
      : f_(file), bindings_(bindingCount), view_(view) {}
  std::string error;

  // Keeps only the first reason, the one nearest the cause. It returns false in every case, so a
  // check can end with "return fail(...)".
  bool fail(uint32_t at, const std::string& why) {
    if (error.empty()) error = why + " (at byte " + std::to_string(at) + ")";
    return false;
  }
  bool word(uint32_t at, int32_t* v) {
    // The sum is taken in 64 bits; in 32 bits an offset close to the top of the range would wrap
    // to a small number and pass.
    if (static_cast<uint64_t>(at) + 4 > f_.size()) return fail(at, "field past the end of the file");
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(f_[at + static_cast<uint32_t>(i)]) << (8 * i);
    *v = static_cast<int32_t>(u);
    return true;
  }
  // A table of count records of `size` bytes at the offset held in field `at`.
  bool table(uint32_t countField, uint32_t offsetField, uint32_t size, uint32_t limit, int32_t* count,
             uint32_t* offset, const char* what) {
    int32_t c = 0, o = 0;
    if (!word(countField, &c) || !word(offsetField, &o)) return false;
    // The limit keeps a damaged count from starting a huge walk.
    if (c < 0 || static_cast<uint32_t>(c) > limit) return fail(countField, std::string(what) + " count " + std::to_string(c) + " out of range");
    if (c > 0) {
      if (o == 0) return fail(offsetField, std::string(what) + " with a count but no offset");
      // A negative offset turns into a large unsigned one and fails here. The end is computed in
      // 64 bits: 3 parts of 88 bytes at offset 400 need a file of at least 664 bytes.
      if (static_cast<uint32_t>(o) < kHeader || static_cast<uint64_t>(static_cast<uint32_t>(o)) + static_cast<uint64_t>(c) * size > f_.size())
        return fail(offsetField, std::string(what) + " outside the file");
    }
    *count = c;
    *offset = static_cast<uint32_t>(o);
    // For a count of 0 the offset is passed on unchecked, so callers may use it only inside a loop
    // over the count.
    return true;
  }
  // A NUL-terminated text at the offset held in field `at` (with `lead` bytes in front); "" for 0.
  bool text(uint32_t at, std::string* out, uint32_t lead = 0, bool required = false) {
    int32_t o = 0;
    if (!word(at, &o)) return false;
    out->clear();
    // Offset 0 is an empty text unless the caller requires one; a required text may still be empty
    // if its offset points at a terminator.
    if (o == 0) return required ? fail(at, "missing text") : true;
    if (static_cast<uint32_t>(o) < kHeader || static_cast<uint64_t>(static_cast<uint32_t>(o)) + lead >= f_.size())
      return fail(at, "text outside the file");
    // The scan is bounded by the file size, so a missing terminator ends in the failure below
    // instead of a read past the end.
    for (size_t i = static_cast<uint32_t>(o) + lead; i < f_.size(); ++i) {
      if (f_[i] == 0) return true;
      out->push_back(static_cast<char>(f_[i]));
    }
    return fail(at, "text without its terminator");
  }
  bool tag(uint32_t at, std::string* out) {
    int32_t o = 0;
    if (!word(at, &o)) return false;
    if (o == 0) return fail(at, "missing four-character tag");
    // All four bytes have to lie in the file; unlike text(), no terminator is looked for and
    // offset 0 is an error.
    if (static_cast<uint32_t>(o) < kHeader || static_cast<uint64_t>(static_cast<uint32_t>(o)) + 4 > f_.size())
      return fail(at, "tag outside the file");
    out->assign(reinterpret_cast<const char*>(&f_[static_cast<uint32_t>(o)]), 4);
    return true;
  }
  bool binding(uint32_t at, const std::string& what, int32_t* out = nullptr) {
    int32_t b = 0;
    if (!word(at, &b)) return false;
    // With 10 bindings the values -1 to 9 pass. Unbound fields are accepted but not listed in the
    // view.
    if (b < -1 || b >= bindings_) return fail(at, what + " names binding " + std::to_string(b));
    if (b >= 0) view_->bindings.push_back({b, what});
    if (out) *out = b;
    return true;
  }
  bool args(uint32_t countField, uint32_t offsetField, const std::string& what, std::vector<int32_t>* out) {
    int32_t count = 0;
    uint32_t at = 0;
    if (!table(countField, offsetField, kArg, kMaxArgs, &count, &at, "argument")) return false;
    out->clear();
    // Only the first word of each 8-byte record is taken, the binding that writeArgs stores there.
    for (int32_t i = 0; i < count; ++i) {
      int32_t b = 0;
      if (!binding(at + kArg * static_cast<uint32_t>(i), what + " argument", &b)) return false;
      out->push_back(b);
    }
    return true;
  }
  bool format(uint32_t at, const std::string& text, size_t args) {
    const int n = conversions(text);
    // The negative case is tested first, because -1 cast to size_t would become a huge number.
    // Without arguments the text must hold no conversion at all.
    if (n < 0 || static_cast<size_t>(n) != args)
      return fail(at, "\"" + text + "\" does not take exactly " + std::to_string(args) + " integer arguments");
    return true;
  }

  bool run() {
    // Everything below reads header fields at fixed offsets, so a shorter file is refused before
    // the first of them.
    if (f_.size() < kHeader) return fail(0, "shorter than the header");
    int32_t loaded = 0, layers = 0;
    if (!word(60, &loaded) || !word(72, &layers)) return false;
    if (loaded != 0) return fail(60, "loaded flag set in a file");
    if (layers < 0 || layers > kMaxLayer + 1) return fail(72, "layer count out of range");
    view_->layers = layers;
    int32_t objects = 0, aux = 0, hooks = 0, vars = 0, nodes = 0;
    uint32_t objectsAt = 0, auxAt = 0, hooksAt = 0, varsAt = 0, nodesAt = 0;
    // All five header tables are checked before any record is read, because the objects need the
    // name counts and the hooks need the object count.
    if (!table(64, 68, kObject, 1u << 16, &objects, &objectsAt, "object") ||
        !table(76, 80, kAux, 1u << 16, &aux, &auxAt, "auxiliary record") ||
        !table(84, 88, kHook, 1u << 16, &hooks, &hooksAt, "hook") ||
        !table(92, 96, 4, 1u << 16, &vars, &varsAt, "variable name") ||
        !table(100, 104, 4, 1u << 16, &nodes, &nodesAt, "node name"))
      return false;
    for (int32_t i = 0; i < vars; ++i) {
      std::string name;
      if (!text(varsAt + 4 * static_cast<uint32_t>(i), &name, 0, true)) return false;
      view_->variableNames.push_back(name);
    }
    for (int32_t i = 0; i < nodes; ++i) {
      std::string name;
      if (!text(nodesAt + 4 * static_cast<uint32_t>(i), &name, 0, true)) return false;
      view_->nodeNames.push_back(name);
    }
    for (int32_t o = 0; o < objects; ++o)
      if (!object(objectsAt + kObject * static_cast<uint32_t>(o), vars, nodes)) return false;
    for (int32_t a = 0; a < aux; ++a) {
      const uint32_t at = auxAt + kAux * static_cast<uint32_t>(a);
      // Offset 0 means no text here. The texts are not copied to the view; an auxiliary record
      // leaves only its binding there.
      for (uint32_t t = 0; t < 3; ++t) {
        int32_t off = 0;
        if (!word(at + 4 * t, &off)) return false;
        if (off != 0 && (static_cast<uint32_t>(off) < kHeader || static_cast<uint32_t>(off) >= f_.size()))
          return fail(at + 4 * t, "auxiliary offset outside the file");
      }
      if (!binding(at + 12, "auxiliary record")) return false;
    }
    for (int32_t h = 0; h < hooks; ++h) {
      const uint32_t at = hooksAt + kHook * static_cast<uint32_t>(h);
      SceneHookSpec hook;
      if (!word(at, &hook.kind)) return false;
      // The kind decides how the second word is read: for 0 it is an object index, checked against
      // the object count, and for other kinds a binding, which may be -1.
      if (hook.kind == 0) {
        if (!word(at + 4, &hook.value)) return false;
        if (hook.value < 0 || hook.value >= objects) return fail(at + 4, "hook names a missing object");
      } else if (!binding(at + 4, "callback hook", &hook.value)) {
        return false;
      }
      view_->hooks.push_back(hook);
    }
    return true;
  }

  // Checks one object with its groups and parts; vars and nodes are the lengths of the name lists,
  // the upper bounds for name indexes. The name is read first because it goes into the messages
  // and binding labels that follow.
  bool object(uint32_t at, int32_t vars, int32_t nodes) {
    SceneView::Object o;
    if (!text(at + 96, &o.name, 1) || !tag(at + 100, &o.modelTag)) return false;
    const std::string who = "object \"" + o.name + "\"";
    if (!binding(at + 0, who + " presence", &o.presence) || !word(at + 4, &o.presenceValue) ||
        !binding(at + 12, who + " show", &o.show) || !binding(at + 20, who + " user value") ||
        !binding(at + 24, who + " matrix") || !binding(at + 48, who + " spare") ||
        !binding(at + 72, who + " set-up", &o.setup) || !binding(at + 76, who + " draw", &o.draw) ||
        !word(at + 80, &o.drawLayer) || !binding(at + 84, who + " release", &o.release) ||
        !binding(at + 88, who + " argument"))
      return false;
    if (o.drawLayer < 0 || o.drawLayer > kMaxLayer) return fail(at + 80, who + " draw layer out of range");
    int32_t groups = 0, parts = 0;
    uint32_t groupsAt = 0, partsAt = 0;
    if (!table(at + 56, at + 60, kGroup, 1u << 12, &groups, &groupsAt, "texture group") ||
        !table(at + 64, at + 68, kPart, 1u << 12, &parts, &partsAt, "part"))
      return false;
    for (int32_t g = 0; g < groups; ++g) {
      const uint32_t ga = groupsAt + kGroup * static_cast<uint32_t>(g);
      int32_t files = 0, bindings = 0;
      uint32_t filesAt = 0, bindingsAt = 0;
      std::string pageTag;
      if (!table(ga + 0, ga + 4, kFileEntry, kMaxGroupFiles, &files, &filesAt, "texture file") ||
          !table(ga + 8, ga + 12, kBinding, 1u << 12, &bindings, &bindingsAt, "texture binding") ||
          !tag(ga + 16, &pageTag))
        return false;
      std::vector<SceneView::File> list;
      for (int32_t f = 0; f < files; ++f) {
        const uint32_t fa = filesAt + kFileEntry * static_cast<uint32_t>(f);
        SceneView::File file;
        if (!text(fa, &file.format) || !args(fa + 4, fa + 8, who + " texture file", &file.args)) return false;
        // An entry without a file name skips the format check, so it may carry arguments; with a
        // name, the conversions must match them one for one.
        if (!file.format.empty() && !format(fa, file.format, file.args.size())) return false;
        list.push_back(file);
      }
      // The binding is the second word of the record, at 4; the slot in front of it is not
      // checked.
      for (int32_t b = 0; b < bindings; ++b)
        if (!binding(bindingsAt + kBinding * static_cast<uint32_t>(b) + 4, who + " texture binding")) return false;
      // Files and page tags are pushed together, so groups[g] and pageTags[g] describe the same
      // group.
      o.groups.push_back(list);
      o.pageTags.push_back(pageTag);
    }
    for (int32_t p = 0; p < parts; ++p) {
      const uint32_t pa = partsAt + kPart * static_cast<uint32_t>(p);
      SceneView::Part part;
      if (!word(pa, &part.layer)) return false;
      if (part.layer < 0 || part.layer > kMaxLayer) return fail(pa, who + " part layer out of range");
      // The arguments are read before the format check, which compares the model's conversions
      // with their number: "stadium_%d.o" needs exactly one.
      if (!text(pa + 4, &part.model, 0, true) || !args(pa + 40, pa + 44, who + " part", &part.args) ||
          !format(pa + 4, part.model, part.args.size()))
        return false;
      if (!binding(pa + 8, who + " first parameter") || !binding(pa + 16, who + " second parameter") ||
          !binding(pa + 32, who + " morph weights") || !binding(pa + 36, who + " morph count", &part.morphCount) ||
          !binding(pa + 64, who + " matrix source") || !binding(pa + 68, who + " enable") ||
          !binding(pa + 76, who + " part state"))
        return false;
      // Both variables are used twice, for the named variables and then for the node links;
      // table() sets them anew each time.
      int32_t count = 0;
      uint32_t list = 0;
      if (!table(pa + 48, pa + 52, kNamedVariable, 1u << 12, &count, &list, "named variable")) return false;
      for (int32_t v = 0; v < count; ++v) {
        int32_t name = 0;
        if (!word(list + kNamedVariable * static_cast<uint32_t>(v), &name)) return false;
        // A name index must be below the list length, so with an empty name list any named
        // variable is refused.
        if (name < 0 || name >= vars) return fail(list + kNamedVariable * static_cast<uint32_t>(v), who + " variable name index out of range");
        if (!binding(list + kNamedVariable * static_cast<uint32_t>(v) + 4, who + " named variable")) return false;
      }
      if (!table(pa + 56, pa + 60, kNodeLink, 1u << 12, &count, &list, "node link")) return false;
      for (int32_t n = 0; n < count; ++n) {
        int32_t name = 0;
        if (!word(list + kNodeLink * static_cast<uint32_t>(n), &name)) return false;
        if (name < 0 || name >= nodes) return fail(list + kNodeLink * static_cast<uint32_t>(n), who + " node name index out of range");
        if (!binding(list + kNodeLink * static_cast<uint32_t>(n) + 4, who + " node link")) return false;
      }
      o.parts.push_back(part);
    }
    // Reached only when the whole object has passed. Its bindings were added to the view on the
    // way, so a failed walk can leave a partly filled view.
    view_->objects.push_back(o);
    return true;
  }

 private:
  const std::vector<uint8_t>& f_;
  int32_t bindings_;
  SceneView* view_;
};

}  // namespace

// Walks into a local view and moves it out only on success, so a refused file leaves *out as it
// was. Both out and error may be null; a non-null error is emptied on success.
bool readScene(const std::vector<uint8_t>& file, int32_t bindingCount, SceneView* out, std::string* error) {
  SceneView view;
  Walker w(file, bindingCount, &view);
  const bool ok = w.run();
  if (error) *error = ok ? std::string() : w.error;
  if (ok && out) *out = std::move(view);
  return ok;
}

// Expands the conversions that conversions() accepts, taking the values in order. Too few values
// or another conversion throws std::invalid_argument; values left over are ignored.
std::string formatSceneName(const std::string& format, const std::vector<int32_t>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    int width = 0;
    // Looked at before the width loop consumes the digit. A leading 0 selects zero padding and
    // adds nothing to the width: 7 gives "007" with "%03d" and two spaces and a 7 with "%3d".
    bool zero = j < format.size() && format[j] == '0';
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
    if (j >= format.size() || format[j] != 'd' || next >= values.size())
      throw std::invalid_argument("\"" + format + "\" does not match its arguments");
    // The width is a minimum, so a longer number is written whole: 1234 with "%02d" stays "1234".
    std::string digits = std::to_string(values[next++]);
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), zero ? '0' : ' ');
    out += digits;
    i = j;
  }
  return out;
}

}  // namespace testkit
