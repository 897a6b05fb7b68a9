// File and CSV helpers shared by the sample data generators (tools, not the game: they report a bad
// source by throwing std::runtime_error with the file and line, which their main turns into a message).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace sample {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes through a temporary file renamed into place, so a failed run never leaves half a file that a
// later build would take as current.
inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temp.string());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path);
}

// The fields of one CSV line: commas separate, a quoted field may hold commas ("a, b") and a doubled
// quote stands for a quote; carriage returns are dropped. `where` names the line in errors.
inline std::vector<std::string> splitCsvLine(const std::string& line, const std::string& where) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (quoted) throw std::runtime_error(where + ": unterminated quote");
  fields.push_back(field);
  return fields;
}

// The column positions of a CSV header whose names may carry a ":kind..." suffix.
inline std::map<std::string, size_t> headerColumns(const std::filesystem::path& file) {
  const std::string text = readFile(file);
  const std::string line = text.substr(0, text.find('\n'));
  std::map<std::string, size_t> columns;
  const std::vector<std::string> names = splitCsvLine(line, file.filename().string() + ":1");
  for (size_t i = 0; i < names.size(); ++i) columns[names[i].substr(0, names[i].find(':'))] = i;
  return columns;
}

// The rows of a CSV source after its header line, skipping blank and "#" lines; each row ends with
// where it was read ("file:line"), for the generators' messages.
inline std::vector<std::vector<std::string>> csvRows(const std::filesystem::path& file) {
  std::istringstream text(readFile(file));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  int number = 0;
  bool header = true;
  while (std::getline(text, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    const std::string where = file.filename().string() + ":" + std::to_string(number);
    auto fields = splitCsvLine(line, where);
    fields.push_back(where);
    rows.push_back(fields);
  }
  return rows;
}

// A whole number of a source field; `where` names the field's line in the error.
inline int toInt(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used == text.size()) return v;
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": \"" + text + "\" is not a whole number");
}

// A float tunable of an ini file ("KEY = value" lines), which must be there: the generators lay their
// data out round the pitch the match is played on.
inline float iniFloat(const std::filesystem::path& file, const std::string& key) {
  std::istringstream text(readFile(file));
  std::string line;
  while (std::getline(text, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    name.erase(name.find_last_not_of(" \t") + 1);
    name.erase(0, name.find_first_not_of(" \t"));
    if (name != key) continue;
    try {
      return std::stof(line.substr(eq + 1));
    } catch (const std::logic_error&) {
      break;
    }
  }
  throw std::runtime_error(file.string() + ": no number for " + key);
}

// A generator's command line, "<name> <sources> <output folder>": a wrong call answers 2; what the build
// refuses (it throws) is reported with the generator's name and answers 1; otherwise the build's own
// answer, or 0.
template <typename Build>
int generatorMain(int argc, char** argv, const char* name, Build build) {
  if (argc != 3) {
    std::cerr << "usage: " << name << " <sources> <output folder>\n";
    return 2;
  }
  try {
    if constexpr (std::is_void_v<decltype(build(argv[1], argv[2]))>) {
      build(argv[1], argv[2]);
      return 0;
    } else {
      return build(argv[1], argv[2]);
    }
  } catch (const std::exception& e) {
    std::cerr << name << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace sample
