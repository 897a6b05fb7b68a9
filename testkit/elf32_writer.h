// Writer of relocatable ELF32 objects (little-endian, MIPS relocation numbering) as the graphics
// library's loader reads them, for tests, fuzz seeds and sample data.
//
//   testkit::Elf32Writer w;
//   int data = w.Section(".data", bytes);
//   int sym = w.Symbol(testkit::Elf32Writer::Typed("QVGL::TAR", "grass"), data, 0);
//   int ext = w.Symbol("&QVGL::RenderMethodConstants::gScreenInfo");   // undefined
//   w.Relocation(data, 8, testkit::Elf32Writer::kR32, ext);
//   std::vector<uint8_t> image = w.Build();
//
// Layout: the 52-byte header, then every section's data in order (each at a multiple of the
// alignment), the relocation sections (".rel" + the patched section's name), ".symtab", ".strtab",
// ".shstrtab", then the section header table. After Build the offsets of everything can be asked, so
// that tests can damage a chosen field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

class Elf32Writer {
 public:
  enum : uint32_t { kNull = 0, kProgBits = 1, kSymTab = 2, kStrTab = 3, kRela = 4, kNoBits = 8, kRel = 9 };
  enum : uint8_t { kRNone = 0, kR16 = 1, kR32 = 2, kRRel32 = 3, kR26 = 4, kRHi16 = 5, kRLo16 = 6 };
  enum : uint8_t { kNoType = 0, kObject = 1, kFunction = 2, kSectionSymbol = 3 };

  // "__" + type + ":::" + name.
  static std::string Typed(const std::string& type, const std::string& name);

  // A section; returns its index (1 for the first, 0 is the null section).
  int Section(const std::string& name, std::vector<uint8_t> data, uint32_t type = kProgBits, uint32_t link = 0,
              uint32_t info = 0);
  // A symbol; section 0 makes it undefined. Returns its index (1 for the first, 0 is the null symbol).
  int Symbol(const std::string& name, int section = 0, uint32_t value = 0, uint8_t type = kObject, uint8_t other = 0);
  void Relocation(int section, uint32_t offset, uint8_t type, int symbol);
  // Writes a little-endian word into a section's data (which must hold it).
  void Word(int section, uint32_t offset, uint32_t value);

  Elf32Writer& Alignment(uint32_t bytes);
  // Leaves ".symtab" (and so the symbols) or ".strtab" out.
  Elf32Writer& WithoutSymbolTable();
  Elf32Writer& WithoutStringTable();

  std::vector<uint8_t> Build();

  // After Build.
  uint32_t SectionOffset(int section) const;
  uint32_t SectionHeaderOffset(int section) const;
  // Index of a section by name (the generated ones included); -1 when none.
  int SectionIndex(const std::string& name) const;
  uint32_t SymbolOffset(int symbol) const;  // of the symbol's 16-byte entry
  int SectionCount() const { return static_cast<int>(sections_.size()); }

 private:
  struct Sec {
    std::string name;
    uint32_t type, link, info;
    std::vector<uint8_t> data;
    uint32_t offset = 0;
  };
  struct Sym {
    std::string name;
    int section;
    uint32_t value;
    uint8_t type, other;
  };
  struct Rel {
    int section;
    uint32_t offset;
    uint8_t type;
    int symbol;
  };
  std::vector<Sec> sections_ = {Sec{"", kNull, 0, 0, {}, 0}};
  std::vector<Sym> symbols_;
  std::vector<Rel> relocations_;
  uint32_t alignment_ = 4;
  bool symtab_ = true, strtab_ = true;
  std::vector<Sec> built_;
  uint32_t shoff_ = 0;
};

}  // namespace testkit
