// The registry's values in memory, loaded from a plain-text file.
//
// File format (one value per line; blank lines and lines starting with '#'
// or ';' are ignored; spaces around the name and the '=' are ignored):
//
//     DisablePSGP = dword:1          (decimal, or hexadecimal with 0x)
//     SomeText    = sz:any text to the end of the line
//
// A line that does not follow this form is skipped with one debug-output
// line naming the file and the line number.
#include "platform/registry/registry_store.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "platform/win_registry.h"

namespace qv::platform {
namespace {

RegistryValue DwordValue(std::uint32_t number) {
    RegistryValue value{REG_DWORD, std::string(4, '\0')};
    std::memcpy(value.data.data(), &number, 4);  // little-endian, as the platform stores it
    return value;
}

RegistryValue StringValue(const std::string& text) {
    // The size of a string value counts its terminator.
    return RegistryValue{REG_SZ, text + '\0'};
}

std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool ParseLine(const std::string& line, std::string* name, RegistryValue* value) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    *name = Trim(line.substr(0, equals));
    if (name->empty()) return false;
    const std::string rest = Trim(line.substr(equals + 1));
    if (strncasecmp(rest.c_str(), "dword:", 6) == 0) {
        const std::string digits = Trim(rest.substr(6));
        if (digits.empty() || digits[0] == '-' || digits[0] == '+') return false;
        errno = 0;
        char* end = nullptr;
        const unsigned long long number = std::strtoull(digits.c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || number > 0xFFFFFFFFull) return false;
        *value = DwordValue(static_cast<std::uint32_t>(number));
        return true;
    }
    if (strncasecmp(rest.c_str(), "sz:", 3) == 0) {
        *value = StringValue(rest.substr(3));
        return true;
    }
    return false;
}

template <typename Values>
void LoadFile(Values& values, std::ifstream& file, const char* path) {
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const std::string text = Trim(line);
        if (text.empty() || text[0] == '#' || text[0] == ';') continue;
        std::string name;
        RegistryValue value;
        if (!ParseLine(text, &name, &value)) {
            char message[512];
            std::snprintf(message, sizeof message,
                          "Quorvane: (WARN) registry file %s, line %d: expected NAME = dword:N or "
                          "NAME = sz:TEXT; line ignored\r\n",
                          path, number);
            OutputDebugStringA(message);
            continue;
        }
        values[name] = std::move(value);
    }
}

}  // namespace

bool RegistryStore::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

RegistryStore::RegistryStore(const char* file) : file_(file) {}

std::unique_lock<std::mutex> RegistryStore::Open() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!loaded_) {
        loaded_ = true;
        if (file_ != nullptr) {
            std::ifstream file(file_);
            if (file) LoadFile(values_, file, file_);  // no file: an empty key
        }
    }
    return lock;
}

bool RegistryStore::Read(const char* valueName, RegistryValue* out) {
    auto lock = Open();
    auto it = values_.find(valueName != nullptr ? valueName : "");
    if (it == values_.end()) return false;
    *out = it->second;
    return true;
}

void RegistryStore::SetDword(const char* valueName, std::uint32_t value) {
    if (valueName == nullptr) return;
    auto lock = Open();
    values_[valueName] = DwordValue(value);
    NoteRegistryChange();
}

void RegistryStore::SetString(const char* valueName, const char* value) {
    if (valueName == nullptr || value == nullptr) return;
    auto lock = Open();
    values_[valueName] = StringValue(value);
    NoteRegistryChange();
}

void RegistryStore::Erase(const char* valueName) {
    if (valueName == nullptr) return;
    auto lock = Open();
    values_.erase(valueName);
    NoteRegistryChange();
}

void RegistryStore::Clear() {
    auto lock = Open();
    values_.clear();
    NoteRegistryChange();
}

bool RegistryStore::ReplaceFromFile(const char* path) {
    if (path == nullptr) return false;
    std::ifstream file(path);
    if (!file) return false;
    auto lock = Open();
    values_.clear();
    LoadFile(values_, file, path);
    NoteRegistryChange();
    return true;
}

// The environment's QUORVANE_REGISTRY names another file, for programs run
// with settings of their own (the viewer's end-to-end tests run it with each
// renderer); empty or unset, the system's file.
const char* RegistryFilePath() {
    const char* chosen = std::getenv("QUORVANE_REGISTRY");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : "/etc/quorvane/registry.conf";
}

RegistryBackend& RealRegistry() {
    static RegistryStore store(RegistryFilePath());
    return store;
}

}  // namespace qv::platform
