// The built library: exactly two exported functions, loadable and unloadable.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "credprov/exports.h"
#include "credprov/logtile_ids.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_allocator.h"
#include "platform/credui/credential_provider.h"

using namespace Platform::Com;
using namespace Platform::CredUI;

namespace {

// Names of the defined global and weak symbols in the dynamic symbol table of the ELF file `path`.
std::set<std::string> ExportedSymbols(const std::string& path)
{
    // Reads the whole file into memory. A missing or unreadable file gives an empty vector and so
    // an empty set.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file too small for a 64-bit header gives an empty set before any header field is read.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    // A file that is not 64-bit ELF, or whose section header table would run past the end of the
    // file, also gives an empty set.
    if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > file.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // sh_link of a dynamic symbol section is the index of its string table; each st_name below
        // is an offset into that table.
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
        const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t s = 0; s < count; ++s) {
            const unsigned binding = ELF64_ST_BIND(symbols[s].st_info);
            // Undefined symbols are imports, and local bindings are not visible to callers, so
            // only defined global and weak symbols are collected.
            if (symbols[s].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            names.insert(file.data() + strings.sh_offset + symbols[s].st_name);
        }
    }
    return names;
}

}  // namespace

TEST(LogtileLibrary, ExportsExactlyTheTwoEntryPoints)
{
    // Any additional export would make the set differ, including helpers such as the one looked up
    // with dlsym in the next test.
    EXPECT_EQ(ExportedSymbols(LOGTILE_LIBRARY), (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject"}));
}

TEST(LogtileLibrary, LoadsMakesAProviderAndUnloads)
{
    // The task allocator's balance before loading, so that it can be compared once every object
    // from the library is released.
    const long balance = TaskAllocatorBalance();
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here. RTLD_LOCAL keeps
    // the library's symbols out of the global scope.
    void* library = dlopen(LOGTILE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(library, "DllCanUnloadNow"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    // InitMarkerStrings cannot be found through dlsym, which fits the exact export set checked
    // above.
    EXPECT_EQ(dlsym(library, "InitMarkerStrings"), nullptr);
    {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(getClassObject(Corvane::Logtile::CLSID_Logtile, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  S_OK);
        ComPtr<IClassFactory> ownedFactory(factory);
        ICredentialProvider* provider = nullptr;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ICredentialProvider, reinterpret_cast<void**>(&provider)), S_OK);
        ComPtr<ICredentialProvider> ownedProvider(provider);
        EXPECT_EQ(provider->SetUsageScenario(CPUS_LOGON, 0), S_OK);
        // Inside this scope the factory and provider keep the library busy. Their ComPtrs release
        // them at the closing brace, after which it may unload.
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(TaskAllocatorBalance(), balance) << "the library's blocks come from the shared task allocator";
    // dlclose returns 0 when it succeeds; it runs only after DllCanUnloadNow has allowed it.
    EXPECT_EQ(dlclose(library), 0);
}
