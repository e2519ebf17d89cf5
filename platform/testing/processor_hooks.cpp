// A processor described by a test: the CPUID leaves, the operating system's
// feature answers and the system information it reports.
#include <algorithm>
#include <mutex>

#include "platform/backends.h"
#include "platform/test_hooks.h"

namespace qv::testing {
namespace {

// Answers processor queries from a test's description; every query takes the same mutex as
// Describe, so a test can swap the description while other threads ask.
class DescribedProcessor final : public platform::ProcessorBackend {
public:
    void Describe(const ProcessorOverride& answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_ = answers;
    }

    // The output is zeroed first, so a leaf not listed reads as all zeros yet still returns true.
    // The loop does not stop at a match, so with duplicate leaves the last entry wins. With no
    // CPUID the zeros come back with false.
    bool Cpuid(std::uint32_t leaf, platform::CpuidResult* out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        *out = {};
        if (!answers_.cpuidAvailable) return false;
        for (const CpuidLeaf& entry : answers_.leaves)
            if (entry.leaf == leaf) *out = {entry.eax, entry.ebx, entry.ecx, entry.edx};
        return true;
    }

    std::uint64_t SavedRegisterState() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_.xcr0;
    }

    // True only for features listed in osFeatures; an empty list makes every feature absent.
    bool OsFeature(DWORD feature) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& list = answers_.osFeatures;
        return std::find(list.begin(), list.end(), feature) != list.end();
    }

    platform::ProcessorIdentity Identity() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return {answers_.architecture, answers_.level};
    }

private:
    std::mutex mutex_;
    ProcessorOverride answers_;
};

DescribedProcessor& Described() {
    static DescribedProcessor processor;
    return processor;
}

}  // namespace

// The description is stored before installing, so the first query after installation already sees
// these answers.
void OverrideProcessor(const ProcessorOverride& answers) {
    Described().Describe(answers);
    platform::InstallProcessorBackend(&Described());
}

// Installing no backend sends queries back to the real processor.
void ResetProcessor() { platform::InstallProcessorBackend(nullptr); }

}  // namespace qv::testing
