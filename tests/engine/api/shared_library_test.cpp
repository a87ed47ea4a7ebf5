// libtarsel.so as its callers see it: the symbols it exports, the libraries it needs, and a run through it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/api/vextor3_api.h"

namespace {

// The dynamic symbol table and the needed libraries of a 64-bit ELF file.
struct DynamicSection {
    std::set<std::string> definedGlobals;  // defined, global or weak, not section symbols
    std::set<std::string> needed;
};

DynamicSection ReadDynamic(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> file(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(file.data(), static_cast<std::streamsize>(file.size()));
    DynamicSection result;
    if (file.size() < sizeof(Elf64_Ehdr)) return result;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return result;
    if (header.e_shoff + std::size_t{header.e_shnum} * sizeof(Elf64_Shdr) > file.size()) return result;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));

    auto text = [&](const Elf64_Shdr& strings, std::size_t offset) {
        if (strings.sh_offset + offset >= file.size()) return std::string();
        return std::string(file.data() + strings.sh_offset + offset);
    };
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_link >= sections.size() || section.sh_offset + section.sh_size > file.size()) continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        if (section.sh_type == SHT_DYNSYM) {
            for (std::size_t i = 0; i < section.sh_size / sizeof(Elf64_Sym); ++i) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, file.data() + section.sh_offset + i * sizeof(Elf64_Sym), sizeof symbol);
                const int binding = ELF64_ST_BIND(symbol.st_info);
                if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) == STT_SECTION) continue;
                if (binding == STB_GLOBAL || binding == STB_WEAK) result.definedGlobals.insert(text(strings, symbol.st_name));
            }
        } else if (section.sh_type == SHT_DYNAMIC) {
            for (std::size_t i = 0; i < section.sh_size / sizeof(Elf64_Dyn); ++i) {
                Elf64_Dyn entry;
                std::memcpy(&entry, file.data() + section.sh_offset + i * sizeof(Elf64_Dyn), sizeof entry);
                if (entry.d_tag == DT_NEEDED) result.needed.insert(text(strings, entry.d_un.d_val));
            }
        }
    }
    return result;
}

const std::set<std::string> kExports = {
    "Vextor3_Create", "Vextor3_Start",   "Vextor3_Stop",            "Vextor3_Destroy",  "Vextor3_Status",
    "Vextor3_Compare", "Vextor3_Version", "Vextor3_GetTemplateSize", "Vextor3_GetSerial",
};

TEST(SharedLibrary, ExportsExactlyTheInterface)
{
    const DynamicSection dynamic = ReadDynamic(TARSEL_LIBRARY);
    EXPECT_EQ(dynamic.definedGlobals, kExports);
}

TEST(SharedLibrary, NeedsOnlyTheFewLibrariesTheEngineUses)
{
    // It is loaded into the logon path: no image codecs (VIGRA's import/export brings dozens of libraries).
    const std::set<std::string> allowed = {"libcrypto.so.3", "libpng16.so.16", "libstdc++.so.6",
                                           "libm.so.6",      "libgcc_s.so.1",  "libc.so.6",
                                           "ld-linux-x86-64.so.2"};
    const DynamicSection dynamic = ReadDynamic(TARSEL_LIBRARY);
    EXPECT_FALSE(dynamic.needed.empty());
    for (const std::string& library : dynamic.needed) {
        const bool sanitizerRuntime = library.rfind("libasan", 0) == 0 || library.rfind("libubsan", 0) == 0 ||
                                      library.rfind("libtsan", 0) == 0;
        EXPECT_TRUE(allowed.count(library) || sanitizerRuntime) << library;
    }
}

TEST(SharedLibrary, LoadsOnItsOwnAndAnswersThroughItsExports)
{
    void* library = dlopen(TARSEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : kExports) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;

    auto version = reinterpret_cast<decltype(&Vextor3_Version)>(dlsym(library, "Vextor3_Version"));
    auto size = reinterpret_cast<decltype(&Vextor3_GetTemplateSize)>(dlsym(library, "Vextor3_GetTemplateSize"));
    auto compare = reinterpret_cast<decltype(&Vextor3_Compare)>(dlsym(library, "Vextor3_Compare"));
    auto create = reinterpret_cast<decltype(&Vextor3_Create)>(dlsym(library, "Vextor3_Create"));
    int major = 0;
    char text[41] = {};
    version(&major, nullptr, nullptr, text);
    EXPECT_EQ(major, 1);
    EXPECT_GT(std::strlen(text), 0u);
    EXPECT_EQ(size(VEXTOR3_TEMPLATE_MATCH), 7536);
    EXPECT_EQ(compare(nullptr, nullptr, nullptr, nullptr), VEXTOR3_E_BAD_ENROLMENT);
    EXPECT_EQ(create(nullptr), VEXTOR3_E_MISSING_PARAMETER);
    EXPECT_EQ(dlclose(library), 0);
}

TEST(SharedLibrary, StaysLoadedOnceLoaded)
{
    // Its process-wide state is never destroyed (threads may use it until the engine is closed at exit):
    // an unload would leak it, and would pull the code from under a thread that did not end in time.
    void* library = dlopen(TARSEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(dlclose(library), 0);
    void* again = dlopen(TARSEL_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    EXPECT_NE(again, nullptr) << "dlclose unloaded the library";
    if (again) dlclose(again);
}

}  // namespace
