// The values of the registry's one key, held in memory: the registry
// backend that reads them from the registry file, and a store a host fills
// itself. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/backends.h"

namespace qv::platform {

class RegistryStore final : public RegistryBackend {
public:
    // A store that reads `file` (may be null: no file) on first use, so that
    // values set in-process before or after always win over it.
    explicit RegistryStore(const char* file = nullptr);

    bool Read(const char* valueName, RegistryValue* out) override;
    void SetDword(const char* valueName, std::uint32_t value);
    void SetString(const char* valueName, const char* value);
    void Erase(const char* valueName);
    void Clear();  // every value, the file's included
    // Replaces every value with those of the registry file at `path`. False
    // when it cannot be read; the store is then unchanged.
    bool ReplaceFromFile(const char* path);

private:
    // Value names compare without regard to case, as on the platform.
    struct CaseInsensitiveLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::unique_lock<std::mutex> Open();

    std::mutex mutex_;
    const char* file_;
    bool loaded_ = false;
    std::map<std::string, RegistryValue, CaseInsensitiveLess> values_;
};

// Where the registry file is: /etc/quorvane/registry.conf.
const char* RegistryFilePath();

}  // namespace qv::platform
