// quorvane-convert: turns pictures of any readable format into DDS, PNG or
// BMP files of any pixel format the container holds, resized, with mip
// chains, several files at once. See kConvertUsage.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "atomic_output.h"
#include "conversion.h"
#include "convert_options.h"
#include "file_bytes.h"
#include "library_messages.h"
#include "null_device.h"
#include "progress.h"

namespace qv::tools {
namespace {

struct Job {
    std::string input;
    std::string output;
    std::string refusal;  // set when the job is refused before it runs
};

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string WithoutExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot <= slash + 1) || dot == 0) return path;
    return path.substr(0, dot);
}

// Creates `path` and the folders above it that are missing.
bool MakeFolders(const std::string& path, std::string* reason) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            *reason = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *reason = path + " is not a folder";
        return false;
    }
    return true;
}

std::vector<Job> PlanJobs(const ConvertOptions& options) {
    const char* extension = ContainerExtension(options.settings.container);
    std::vector<Job> jobs;
    std::map<std::string, std::string> claimed;  // output -> the input that makes it
    for (const std::string& input : options.inputs) {
        Job job{input, {}, {}};
        if (options.output.empty()) {
            job.output = WithoutExtension(input) + extension;
        } else if (options.outputIsFolder) {
            std::string folder = options.output;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            job.output = folder + "/" + BaseName(input) + extension;
        } else {
            job.output = options.output;
        }
        const auto [at, fresh] = claimed.emplace(job.output, input);
        if (!fresh) job.refusal = "its output " + job.output + " is also the output of " + at->second;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

bool RunJob(IDirect3DDevice9* device, const Job& job, const ConvertOptions& options, std::string* reason) {
    if (!job.refusal.empty()) return *reason = job.refusal, false;
    if (device == nullptr) return *reason = "cannot make a device for the pixel work", false;
    // An existing output is refused before any work is spent on it; the
    // write checks again, since another program may make it meanwhile.
    if (!options.force && ::access(job.output.c_str(), F_OK) == 0)
        return *reason = "the output " + job.output + " exists (--force overwrites it)", false;
    std::vector<std::uint8_t> input;
    if (!ReadFileBytes(job.input, &input, reason)) return false;
    std::vector<std::uint8_t> output;
    try {
        if (!ConvertImage(device, input, options.settings, &output, reason)) return false;
    } catch (const std::bad_alloc&) {
        return *reason = "out of memory", false;
    }
    input = {};
    return WriteOutputFile(job.output, output, options.force, reason);
}

int Run(int argc, char** argv) {
    DropLibraryDiagnostics();
    ConvertOptions options;
    std::string error;
    if (!ParseConvertOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "quorvane-convert: %s\n%s", error.c_str(), kConvertUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(kConvertUsage, stdout);
        return 0;
    }
    if (options.outputIsFolder && !MakeFolders(options.output, &error)) {
        std::fprintf(stderr, "quorvane-convert: %s\n", error.c_str());
        return 1;
    }
    RemoveTemporariesOnSignal();

    const std::vector<Job> jobs = PlanJobs(options);
    unsigned workers = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (workers > jobs.size()) workers = static_cast<unsigned>(jobs.size());
    Progress progress(jobs.size(), !options.quiet && ::isatty(STDERR_FILENO) != 0);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyFailed{false};
    auto work = [&] {
        NullDevice device;  // one per thread
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            progress.Started(jobs[i].input);
            std::string reason;
            if (!RunJob(device.get(), jobs[i], options, &reason)) {
                anyFailed = true;
                progress.Error("quorvane-convert: " + jobs[i].input + ": " + reason);
            }
            progress.Finished();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return anyFailed ? 1 : 0;
}

}  // namespace
}  // namespace qv::tools

int main(int argc, char** argv) { return qv::tools::Run(argc, argv); }
