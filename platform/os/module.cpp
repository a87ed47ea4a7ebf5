#include "platform/os/module.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <memory>

namespace Platform {

namespace {

std::string ResolvedPath(const char* path)
{
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::string ModuleFolder(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};

    // For the main program the loader reports argv[0], which may be relative to a directory the
    // process has since left; the kernel's link names the file itself.
    std::string path;
    if (info.dli_fname[0] == '\0' || std::strcmp(info.dli_fname, program_invocation_name) == 0)
        path = ResolvedPath("/proc/self/exe");
    else
        path = ResolvedPath(info.dli_fname);
    return FolderPart(path);
}

std::string ProgramFolder() { return FolderPart(ResolvedPath("/proc/self/exe")); }

}  // namespace Platform
