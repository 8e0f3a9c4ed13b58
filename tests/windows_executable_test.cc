// The Windows executable as users get it, read back from the built file:
// its version information, its manifest and its icon, found through the PE
// resource directory, and no symbol table; then its console title, shown on
// a pseudo-terminal through Wine. A Linux program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/test_files.h"

namespace {

const char kExe[] = TIMESCALE_FIX_WINDOWS_PROGRAM;

// The one line of the VERSION file, the version both the build and the
// program take.
std::string Version() {
  std::string text = ReadFileBytes(TIMESCALE_FIX_VERSION_FILE);
  return text.substr(0, text.find('\n'));
}

std::uint32_t Get16(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<unsigned char>(bytes[at]) |
         static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// UTF-16LE code units as UTF-8.
std::string Utf8(const std::string& bytes, std::size_t at, std::size_t units) {
  std::string text;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = Get16(bytes, at + 2 * i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Get16(bytes, at + 2 * ++i) - 0xDC00);
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | c >> 18);
      text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// A PE file's headers and resources, as Windows reads them.
struct PeImage {
  bool valid = false;
  std::uint32_t symbolTable = 0;  // PointerToSymbolTable
  std::uint32_t symbols = 0;      // NumberOfSymbols
  std::vector<std::string> sectionNames;
  // (type, name) to the first language's bytes; numeric ids only.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> resources;
};

constexpr std::uint32_t kIconType = 3;
constexpr std::uint32_t kGroupIconType = 14;
constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kManifestType = 24;

PeImage ReadPe(const std::string& file) {
  PeImage image;
  std::uint32_t pe = Get32(file, 0x3C);
  if (file.compare(0, 2, "MZ") != 0 || file.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
    return image;
  }
  std::size_t coff = pe + 4;
  std::uint32_t sections = Get16(file, coff + 2);
  image.symbolTable = Get32(file, coff + 8);
  image.symbols = Get32(file, coff + 12);
  std::size_t optional = coff + 20;
  if (Get16(file, optional) != 0x20B) return image;  // PE32+, x64
  std::uint32_t resourceRva = Get32(file, optional + 112 + 2 * 8);
  std::size_t table = optional + Get16(file, coff + 16);
  struct Section {
    std::uint32_t rva, size, offset;
  };
  std::vector<Section> sectionList;
  for (std::uint32_t i = 0; i < sections; ++i) {
    std::size_t at = table + 40 * i;
    std::string name = file.substr(at, 8);
    image.sectionNames.push_back(name.substr(0, name.find('\0')));
    sectionList.push_back(
        {Get32(file, at + 12), Get32(file, at + 16), Get32(file, at + 20)});
  }
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    for (const Section& s : sectionList) {
      if (rva >= s.rva && rva < s.rva + s.size) return s.offset + (rva - s.rva);
    }
    return file.size();
  };
  std::size_t root = offsetOf(resourceRva);
  // The entries of a resource directory: id to offset in the section.
  auto entries = [&](std::size_t directory) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    std::uint32_t named = Get16(file, directory + 12);
    std::uint32_t ids = Get16(file, directory + 14);
    for (std::uint32_t i = named; i < named + ids; ++i) {
      std::size_t at = directory + 16 + 8 * i;
      list.emplace_back(Get32(file, at), Get32(file, at + 4));
    }
    return list;
  };
  const std::uint32_t kSubdirectory = 0x80000000u;
  for (auto type : entries(root)) {
    if (!(type.second & kSubdirectory)) continue;
    for (auto name : entries(root + (type.second & ~kSubdirectory))) {
      if (!(name.second & kSubdirectory)) continue;
      auto languages = entries(root + (name.second & ~kSubdirectory));
      if (languages.empty() || (languages[0].second & kSubdirectory)) continue;
      std::size_t data = root + languages[0].second;
      std::size_t at = offsetOf(Get32(file, data));
      std::uint32_t size = Get32(file, data + 4);
      if (at + size > file.size()) continue;
      image.resources[{type.first, name.first}] = file.substr(at, size);
    }
  }
  image.valid = true;
  return image;
}

// A node of a VERSIONINFO tree: key, value bytes (text already as UTF-8),
// children.
struct VersionNode {
  std::string key;
  std::string value;
  std::vector<VersionNode> children;
};

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

VersionNode ReadVersionNode(const std::string& bytes, std::size_t at) {
  VersionNode node;
  std::size_t end = at + Get16(bytes, at);
  std::size_t valueLength = Get16(bytes, at + 2);
  bool text = Get16(bytes, at + 4) == 1;
  std::size_t key = at + 6;
  std::size_t keyUnits = 0;
  while (key + 2 * keyUnits < end && Get16(bytes, key + 2 * keyUnits) != 0) {
    ++keyUnits;
  }
  node.key = Utf8(bytes, key, keyUnits);
  std::size_t value = Align4(key + 2 * keyUnits + 2);
  if (text) {
    std::size_t units = valueLength;
    if (units > 0 && Get16(bytes, value + 2 * (units - 1)) == 0) --units;
    node.value = Utf8(bytes, value, units);
    value += 2 * valueLength;
  } else {
    node.value = bytes.substr(value, valueLength);
    value += valueLength;
  }
  for (std::size_t child = Align4(value); child + 6 <= end && child < bytes.size();) {
    std::size_t length = Get16(bytes, child);
    if (length == 0) break;
    node.children.push_back(ReadVersionNode(bytes, child));
    child = Align4(child + length);
  }
  return node;
}

const VersionNode* Child(const VersionNode& node, const std::string& key) {
  for (const VersionNode& child : node.children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

class WindowsExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kExe, R_OK) != 0) {
      GTEST_SKIP() << kExe
                   << " is not built: `make windows` builds it, and `make "
                      "test` does so first where MinGW-w64 and Wine are "
                      "installed";
    }
    image_ = ReadPe(ReadFileBytes(kExe));
    ASSERT_TRUE(image_.valid) << kExe << " is not a 64-bit PE file";
  }

  const std::string* Resource(std::uint32_t type, std::uint32_t name) const {
    auto found = image_.resources.find({type, name});
    return found == image_.resources.end() ? nullptr : &found->second;
  }

  PeImage image_;
};

TEST_F(WindowsExecutableTest, CarriesNoSymbolTableAndNoDebugSections) {
  EXPECT_EQ(image_.symbolTable, 0u);
  EXPECT_EQ(image_.symbols, 0u);
  for (const std::string& name : image_.sectionNames) {
    // A long section name (the .debug_* ones) is a "/n" string-table index.
    EXPECT_NE(name[0], '/') << name;
    EXPECT_NE(name.compare(0, 6, ".debug"), 0) << name;
  }
}

TEST_F(WindowsExecutableTest, VersionInformationIsTheVersionFileInJapaneseAndEnglish) {
  const std::string* resource = Resource(kVersionType, 1);
  ASSERT_NE(resource, nullptr) << "no version information";
  VersionNode root = ReadVersionNode(*resource, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");

  // The fixed part: the version as numbers, MAJOR.MINOR.PATCH.0.
  ASSERT_EQ(root.value.size(), 52u);
  EXPECT_EQ(Get32(root.value, 0), 0xFEEF04BDu);
  std::string version = Version();
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3)
      << version;
  for (std::size_t at : {8u, 16u}) {  // the file's and the product's
    EXPECT_EQ(Get32(root.value, at), major << 16 | minor);
    EXPECT_EQ(Get32(root.value, at + 4), patch << 16);
  }

  struct Table {
    const char* key;
    const char* description;
  };
  const Table kTables[] = {
      // m4aファイルの再生時間を修正するツール
      {"041104B0", "m4aファイルの再生時間を修正するツール"},
      {"040904B0", "Repairs the duration of m4a files"},
  };
  const VersionNode* strings = Child(root, "StringFileInfo");
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->children.size(), 2u);
  for (const Table& table : kTables) {
    const VersionNode* values = Child(*strings, table.key);
    ASSERT_NE(values, nullptr) << "no string table " << table.key;
    std::map<std::string, std::string> expected = {
        {"ProductName", "timescale-fix"},
        {"FileVersion", version},
        {"ProductVersion", version},
        {"FileDescription", table.description},
        {"OriginalFilename", "timescale-fix.exe"},
    };
    for (const auto& entry : expected) {
      const VersionNode* value = Child(*values, entry.first);
      ASSERT_NE(value, nullptr) << table.key << " lacks " << entry.first;
      EXPECT_EQ(value->value, entry.second) << table.key << " " << entry.first;
    }
  }

  // Japanese and English, both Unicode (code page 1200).
  const VersionNode* variables = Child(root, "VarFileInfo");
  ASSERT_NE(variables, nullptr);
  const VersionNode* translation = Child(*variables, "Translation");
  ASSERT_NE(translation, nullptr);
  ASSERT_EQ(translation->value.size(), 8u);
  EXPECT_EQ(Get16(translation->value, 0), 0x0411u);
  EXPECT_EQ(Get16(translation->value, 2), 1200u);
  EXPECT_EQ(Get16(translation->value, 4), 0x0409u);
  EXPECT_EQ(Get16(translation->value, 6), 1200u);
}

TEST_F(WindowsExecutableTest, ManifestRunsAsInvokerOnWindows7To11WithLongPaths) {
  const std::string* resource = Resource(kManifestType, 1);
  ASSERT_NE(resource, nullptr) << "no application manifest";
  // Blanks and line ends folded, so that the checks read the XML as text.
  std::string manifest;
  for (char c : *resource) {
    bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank && (manifest.empty() || manifest.back() == ' ')) continue;
    manifest += blank ? ' ' : c;
  }
  const char* kRequired[] = {
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
      "WindowsSettings\">true</longPathAware>",
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // 7
      "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",  // 8
      "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",  // 8.1
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10, 11
  };
  for (const char* part : kRequired) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
  }
  EXPECT_NE(manifest.find("version=\"" + Version() + ".0\""), std::string::npos)
      << manifest;
  // The users' code page, 932, stays the process's: no UTF-8 active code
  // page, in any spelling.
  std::string lower;
  for (char c : manifest) lower += static_cast<char>(std::tolower(c));
  EXPECT_EQ(lower.find("activecodepage"), std::string::npos) << manifest;
}

TEST_F(WindowsExecutableTest, IconHas16And32And48PixelImages) {
  const std::string* group = Resource(kGroupIconType, 1);
  ASSERT_NE(group, nullptr) << "no icon";
  ASSERT_GE(group->size(), 6u);
  EXPECT_EQ(Get16(*group, 2), 1u);  // an icon, not a cursor
  std::uint32_t count = Get16(*group, 4);
  ASSERT_EQ(group->size(), 6 + 14 * count);
  std::set<std::uint32_t> sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t at = 6 + 14 * i;
    std::uint32_t width = static_cast<unsigned char>((*group)[at]);
    std::uint32_t height = static_cast<unsigned char>((*group)[at + 1]);
    EXPECT_EQ(width, height);
    sizes.insert(width);
    const std::string* icon = Resource(kIconType, Get16(*group, at + 12));
    ASSERT_NE(icon, nullptr) << "the " << width << " px image is missing";
    EXPECT_EQ(icon->size(), Get32(*group, at + 8));
    // A bitmap image: its header says the same width, and height twice over
    // (colour and mask).
    EXPECT_EQ(Get32(*icon, 0), 40u);
    EXPECT_EQ(Get32(*icon, 4), width);
    EXPECT_EQ(Get32(*icon, 8), 2 * height);
  }
  EXPECT_EQ(sizes, (std::set<std::uint32_t>{16, 32, 48}));
}

// The console's title is set through the console, never through standard
// output: on a terminal Wine shows it as the terminal's title sequence.
TEST_F(WindowsExecutableTest, ConsoleTitleIsTheToolsNameWhileItRuns) {
  if (std::system(TIMESCALE_FIX_WINE_RUN " --check") != 0) {
    GTEST_SKIP() << "Wine is missing: apt-get install -y wine64";
  }
  TempFolder folder;
  PseudoTerminal terminal(
      {TIMESCALE_FIX_WINE_RUN, kExe},
      {"TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX, "TERM=xterm"});
  ASSERT_TRUE(terminal.started());
  const std::string kTitle = "\x1b]0;timescale-fix " + Version() + "\a";
  EXPECT_TRUE(terminal.WaitForScreen(
      [&](const std::string& raw) { return raw.find(kTitle) != std::string::npos; },
      120))
      << terminal.screen();
  // The prompt, then the console taking keys: a rejected line and a key
  // end the program.
  ASSERT_TRUE(terminal.WaitForScreen(
      [](const std::string& raw) { return raw.find("Enter") != std::string::npos; },
      30));
  ASSERT_TRUE(terminal.WaitForEchoOff(30)) << "the console never took keys";
  terminal.Type("q\r");
  terminal.Type("q\r");
  EXPECT_EQ(terminal.ExitStatus(15000), 0);
}

// The window titles the terminal was given, in order.
std::vector<std::string> Titles(const std::string& raw) {
  std::vector<std::string> titles;
  for (std::size_t at = raw.find("\x1b]0;"); at != std::string::npos;
       at = raw.find("\x1b]0;", at + 1)) {
    std::size_t end = raw.find('\a', at);
    if (end == std::string::npos) break;
    titles.push_back(raw.substr(at + 4, end - at - 4));
  }
  return titles;
}

// A console shared with a shell gets its title back, also when Ctrl+C ends
// the program, which ends the process past the exit handlers: cmd gives
// the console a title first, then starts the program.
TEST_F(WindowsExecutableTest, ConsoleTitleIsGivenBackWhenCtrlCEndsTheProgram) {
  if (std::system(TIMESCALE_FIX_WINE_RUN " --check") != 0) {
    GTEST_SKIP() << "Wine is missing: apt-get install -y wine64";
  }
  std::string exe = std::string("Z:") + kExe;
  for (char& c : exe) {
    if (c == '/') c = '\\';
  }
  PseudoTerminal terminal(
      {TIMESCALE_FIX_WINE_RUN, "cmd", "/c", "title Before&" + exe},
      {"TIMESCALE_FIX_WINE_PREFIX=" TIMESCALE_FIX_WINE_PREFIX, "TERM=xterm"});
  ASSERT_TRUE(terminal.started());
  const std::string kTool = "timescale-fix " + Version();
  ASSERT_TRUE(terminal.WaitForScreen(
      [](const std::string& raw) { return raw.find("Enter") != std::string::npos; },
      120))
      << terminal.screen();
  // Typed before Wine's console takes keys, Ctrl+C is the terminal's own:
  // a SIGINT to every process of the window, Wine's console among them,
  // which then ends before it shows the title given back.
  ASSERT_TRUE(terminal.WaitForEchoOff(30)) << "the console never took keys";
  terminal.Type("\x03");
  terminal.WaitForScreen(
      [](const std::string& raw) { return Titles(raw).size() >= 3; }, 15);
  EXPECT_NE(terminal.ExitStatus(15000), -1);
  EXPECT_EQ(Titles(terminal.screen()),
            (std::vector<std::string>{"Before", kTool, "Before"}))
      << terminal.screen();
}

}  // namespace
