// quorvane-convert: turns pictures of any readable format into DDS, PNG or
// BMP files of any pixel format the container holds, resized, with mip
// chains, several files at once. See kConvertUsage.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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
#include "format_names.h"
#include "library_messages.h"
#include "null_device.h"
#include "progress.h"
#include "quorvane/image/image_writer.h"
#include "quorvane/pixel/block_quality.h"

namespace qv::tools {
namespace {

struct Job {
    std::string input;    // the output's name, when several inputs make one texture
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
    if (options.settings.assembly != Assembly::None) {
        // One texture from every input, into the file -o names, which
        // stands for the job in messages (a reason names the input at fault).
        jobs.push_back(Job{options.output, options.output, {}});
        return jobs;
    }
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

// The output bytes of a job: one input converted, or all of them assembled.
bool ConvertJob(IDirect3DDevice9* device, const ConvertOptions& options, const Job& job,
                std::vector<std::uint8_t>* output, std::string* reason) {
    if (options.settings.assembly == Assembly::None) {
        std::vector<std::uint8_t> input;
        return ReadFileBytes(job.input, &input, reason) &&
               ConvertImage(device, input, options.settings, output, reason);
    }
    std::vector<std::vector<std::uint8_t>> inputs(options.inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string why;
        if (!ReadFileBytes(options.inputs[i], &inputs[i], &why)) return *reason = options.inputs[i] + ": " + why, false;
    }
    return ConvertAssembly(device, inputs, options.inputs, options.settings, output, reason);
}

bool RunJob(IDirect3DDevice9* device, const Job& job, const ConvertOptions& options, std::string* reason) {
    if (!job.refusal.empty()) return *reason = job.refusal, false;
    if (device == nullptr) return *reason = "cannot make a device for the pixel work", false;
    // An existing output is refused before any work is spent on it; the
    // write checks again, since another program may make it meanwhile.
    if (!options.force && ::access(job.output.c_str(), F_OK) == 0)
        return *reason = "the output " + job.output + " exists (--force overwrites it)", false;
    std::vector<std::uint8_t> output;
    try {
        if (!ConvertJob(device, options, job, &output, reason)) return false;
    } catch (const std::bad_alloc&) {
        return *reason = "out of memory", false;
    }
    return WriteOutputFile(job.output, output, options.force, reason);
}

// -f list: every format name, with the containers that hold it.
void ListFormats() {
    const std::vector<std::string> names = FormatNamesWithAliases();
    const std::vector<D3DFORMAT> formats = KnownFormats();
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string containers;
        for (const ImageFileFormat container : {ImageFileFormat::Dds, ImageFileFormat::Png, ImageFileFormat::Bmp})
            if (ImageWriterHoldsFormat(container, formats[i]))
                containers += std::string(containers.empty() ? "" : " ") + (ContainerExtension(container) + 1);
        if (!containers.empty()) std::printf("%-28s %s\n", names[i].c_str(), containers.c_str());
    }
}

int Run(int argc, char** argv) {
    DropLibraryDiagnostics();
    ConvertOptions options;
    std::string error;
    if (!ParseConvertOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "quorvane-convert: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kConvertUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quorvane-convert %s\n", QV_VERSION);
        return 0;
    }
    if (options.listFormats) {
        ListFormats();
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    if (options.outputIsFolder && !MakeFolders(options.output, &error)) {
        std::fprintf(stderr, "quorvane-convert: %s\n", error.c_str());
        return 1;
    }
    RemoveTemporariesOnSignal();

    const std::vector<Job> jobs = PlanJobs(options);
    const unsigned processors = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    unsigned workers = processors;
    if (workers > jobs.size()) workers = static_cast<unsigned>(jobs.size());
    // Processors no file takes share the encoding of each file's levels.
    options.settings.threads = std::max(1u, processors / std::max(1u, workers));
    Progress progress(jobs.size(), !options.quiet && ::isatty(STDERR_FILENO) != 0);
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    auto work = [&] {
        NullDevice device;  // one per thread
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            progress.Started(jobs[i].input);
            std::string reason;
            if (!RunJob(device.get(), jobs[i], options, &reason)) {
                ++failed;
                progress.Error("quorvane-convert: " + jobs[i].input + ": " + reason);
            }
            progress.Finished();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    const std::size_t failures = failed.load();
    if (!options.quiet) {
        progress.Stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "quorvane-convert: converted %zu, failed %zu in %.1f s\n", jobs.size() - failures,
                     failures, seconds);
    }
    return failures != 0 ? 1 : 0;
}

}  // namespace
}  // namespace qv::tools

int main(int argc, char** argv) { return qv::tools::Run(argc, argv); }
