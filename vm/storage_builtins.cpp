// builtins.cpp -- the script built-ins that add, release and re-read resource sources.
#include "storage/storage.h"
#include "storage/archive.h"
#include "vm/vm.h"
#include <cstring>

// The file-name part of a script's argument, without its extension ("data\voice3.arc" -> "voice3").
static std::string SourceNameOf(const char* arg)
{
    std::string base = arg + ArcBaseNameStart(arg);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

void bi_source_add(int)
{
    std::string name = SourceNameOf(BiStr(0));
    if (!name.empty()) source_register(name.c_str(), false);
    vm_push_int(0);
}

void bi_source_release(int)
{
    std::string name = SourceNameOf(BiStr(0));
    if (!name.empty()) source_release(name.c_str());
    vm_push_int(0);
}
