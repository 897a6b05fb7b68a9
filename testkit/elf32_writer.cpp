/*
 * Collects sections, symbols and relocations and lays them out as a little-endian 32-bit MIPS
 * relocatable ELF object. Build works on a copy of the caller's sections, adds the relocation,
 * symbol and string sections to it, then writes contents, section headers and finally the ELF
 * header. The offset and index queries read the layout left by the latest Build, so they must be
 * called after it.
 */
#include "testkit/elf32_writer.h"

#include <stdexcept>

#include "testkit/bytes.h"

namespace testkit {

namespace {

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) { out.insert(out.end(), data.begin(), data.end()); }

void pad(std::vector<uint8_t>& out, uint32_t alignment) {
  while (out.size() % alignment) out.push_back(0);
}

// Returns the string's offset in the table. Build starts both string tables with a zero byte, so
// offset 0 stands for the empty name.
uint32_t addString(std::vector<uint8_t>& table, const std::string& s) {
  const uint32_t at = static_cast<uint32_t>(table.size());
  table.insert(table.end(), s.begin(), s.end());
  table.push_back(0);
  return at;
}

}  // namespace

std::string Elf32Writer::Typed(const std::string& type, const std::string& name) { return "__" + type + ":::" + name; }

int Elf32Writer::Section(const std::string& name, std::vector<uint8_t> data, uint32_t type, uint32_t link,
                         uint32_t info) {
  sections_.push_back(Sec{name, type, link, info, std::move(data), 0});
  // This index stays valid in the built file, because Build appends its own sections after the
  // caller's.
  return static_cast<int>(sections_.size()) - 1;
}

int Elf32Writer::Symbol(const std::string& name, int section, uint32_t value, uint8_t type, uint8_t other) {
  symbols_.push_back(Sym{name, section, value, type, other});
  // Numbering starts at 1, since entry 0 of the symbol table is the null symbol that Build writes.
  return static_cast<int>(symbols_.size());
}

void Elf32Writer::Relocation(int section, uint32_t offset, uint8_t type, int symbol) {
  relocations_.push_back(Rel{section, offset, type, symbol});
}

void Elf32Writer::Word(int section, uint32_t offset, uint32_t value) {
  // Changes the caller's section, not the built copy, so the word shows up only after the next
  // Build.
  std::vector<uint8_t>& d = sections_.at(static_cast<size_t>(section)).data;
  if (offset + 4 > d.size()) throw std::runtime_error("Elf32Writer::Word past the section's data");
  putLe32(d, offset, value);
}

Elf32Writer& Elf32Writer::Alignment(uint32_t bytes) {
  // pad divides by the alignment, so 0 is turned into 1.
  alignment_ = bytes ? bytes : 1;
  return *this;
}
Elf32Writer& Elf32Writer::WithoutSymbolTable() {
  symtab_ = false;
  return *this;
}
Elf32Writer& Elf32Writer::WithoutStringTable() {
  strtab_ = false;
  return *this;
}

std::vector<uint8_t> Elf32Writer::Build() {
  built_ = sections_;
  const int userSections = static_cast<int>(built_.size());
  // The generated sections' indices come first, so that links can name them.
  std::vector<int> relFor;
  for (int s = 1; s < userSections; ++s) {
    bool any = false;
    for (const Rel& r : relocations_) any = any || r.section == s;
    if (any) relFor.push_back(s);
  }
  // These indices are computed before the sections exist, so the pushes below must keep this
  // order. With 3 sections, two of them relocated, the relocation sections are 3 and 4, .symtab 5,
  // .strtab 6 and .shstrtab 7.
  const int firstRel = userSections;
  const int symtabIndex = symtab_ ? firstRel + static_cast<int>(relFor.size()) : -1;
  const int strtabIndex = strtab_ ? firstRel + static_cast<int>(relFor.size()) + (symtab_ ? 1 : 0) : -1;

  for (int s : relFor) {
    std::vector<uint8_t> data;
    for (const Rel& r : relocations_) {
      if (r.section != s) continue;
      appendLe32(data, r.offset);
      // The symbol index fills the upper 24 bits and the type the low 8: symbol 5 with type 4
      // gives 0x504.
      appendLe32(data, static_cast<uint32_t>(r.symbol) << 8 | r.type);
    }
    built_.push_back(Sec{".rel" + sections_[static_cast<size_t>(s)].name, kRel,
                         static_cast<uint32_t>(symtabIndex < 0 ? 0 : symtabIndex), static_cast<uint32_t>(s), data, 0});
  }
  std::vector<uint8_t> strings(1, 0);
  if (symtab_) {
    std::vector<uint8_t> table(16, 0);
    for (const Sym& y : symbols_) {
      std::vector<uint8_t> e(16, 0);
      putLe32(e, 0, addString(strings, y.name));
      putLe32(e, 4, y.value);
      e[12] = static_cast<uint8_t>(0x10 | (y.type & 0xF));  // global binding
      e[13] = y.other;
      putLe16(e, 14, static_cast<uint32_t>(y.section));
      append(table, e);
    }
    // The info value 1 is the index of the first non-local symbol: only the null entry precedes
    // the global ones. The link falls back to 0 without a string table.
    built_.push_back(Sec{".symtab", kSymTab, static_cast<uint32_t>(strtabIndex < 0 ? 0 : strtabIndex), 1, table, 0});
  }
  if (strtab_) built_.push_back(Sec{".strtab", kStrTab, 0, 0, strings, 0});
  // Pushed empty so that its own name is collected too; the data is set afterwards. It must stay
  // last, because the ELF header names the final section as the section name table.
  built_.push_back(Sec{".shstrtab", kStrTab, 0, 0, {}, 0});
  std::vector<uint8_t> names(1, 0);
  std::vector<uint32_t> nameOffsets;
  for (const Sec& s : built_) nameOffsets.push_back(s.name.empty() ? 0 : addString(names, s.name));
  built_.back().data = names;

  // Space for the ELF header, filled in at the end, when the section header offset is known.
  std::vector<uint8_t> out(52, 0);
  for (size_t i = 1; i < built_.size(); ++i) {
    pad(out, alignment_);
    built_[i].offset = static_cast<uint32_t>(out.size());
    // A kNoBits section keeps its offset and size in its header but adds no bytes to the file.
    if (built_[i].type != kNoBits) append(out, built_[i].data);
  }
  // The section headers are 4-byte aligned whatever alignment the contents use.
  pad(out, 4);
  shoff_ = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < built_.size(); ++i) {
    std::vector<uint8_t> h(40, 0);
    const Sec& s = built_[i];
    putLe32(h, 0, nameOffsets[i]);
    putLe32(h, 4, s.type);
    putLe32(h, 16, s.offset);
    putLe32(h, 20, static_cast<uint32_t>(s.data.size()));
    putLe32(h, 24, s.link);
    putLe32(h, 28, s.info);
    putLe32(h, 32, alignment_);
    putLe32(h, 36, s.type == kSymTab ? 16 : s.type == kRel ? 8 : 0);
    append(out, h);
  }
  out[0] = 0x7F;
  out[1] = 'E';
  out[2] = 'L';
  out[3] = 'F';
  out[4] = 1;  // 32-bit
  out[5] = 1;  // little-endian
  out[6] = 1;
  putLe16(out, 16, 1);  // relocatable
  putLe16(out, 18, 8);  // MIPS
  putLe32(out, 20, 1);
  putLe32(out, 32, shoff_);
  putLe16(out, 40, 52);
  putLe16(out, 46, 40);
  putLe16(out, 48, static_cast<uint32_t>(built_.size()));
  putLe16(out, 50, static_cast<uint32_t>(built_.size() - 1));
  return out;
}

uint32_t Elf32Writer::SectionOffset(int section) const { return built_.at(static_cast<size_t>(section)).offset; }

uint32_t Elf32Writer::SectionHeaderOffset(int section) const { return shoff_ + 40u * static_cast<uint32_t>(section); }

int Elf32Writer::SectionIndex(const std::string& name) const {
  // Entry 0 is not searched, and the first match wins if names repeat.
  for (size_t i = 1; i < built_.size(); ++i)
    if (built_[i].name == name) return static_cast<int>(i);
  return -1;
}

uint32_t Elf32Writer::SymbolOffset(int symbol) const {
  const int symtab = SectionIndex(".symtab");
  if (symtab < 0) throw std::runtime_error("Elf32Writer: no symbol table");
  // Numbers from Symbol already count the null entry, so they scale by the 16-byte entry size
  // without adjustment.
  return SectionOffset(symtab) + 16u * static_cast<uint32_t>(symbol);
}

}  // namespace testkit
