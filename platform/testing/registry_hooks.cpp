// The registry as tests set it: a store of its own, read from the same file
// as the real one on first use and installed in its place, so values set
// here win over the file's.
#include "platform/registry/registry_store.h"
#include "platform/test_hooks.h"

namespace qv::testing {
namespace {

platform::RegistryStore& Store() {
    static platform::RegistryStore* store = [] {
        static platform::RegistryStore instance(platform::RegistryFilePath());
        platform::InstallRegistryBackend(&instance);
        return &instance;
    }();
    return *store;
}

}  // namespace

void SetRegistryDword(const char* valueName, std::uint32_t value) { Store().SetDword(valueName, value); }
void SetRegistryString(const char* valueName, const char* value) { Store().SetString(valueName, value); }
void ClearRegistryValue(const char* valueName) { Store().Erase(valueName); }
void ClearRegistry() { Store().Clear(); }
bool LoadRegistryFile(const char* path) { return Store().ReplaceFromFile(path); }

void AllowProcessorScaling(bool allowed) { Store().SetDword("QuorvaneProcessorScaling", allowed ? 1 : 0); }

}  // namespace qv::testing
