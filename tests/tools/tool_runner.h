// Running the command-line tools from tests: a scratch folder, and a run
// with its exit status and standard output and error captured.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"

extern char** environ;

namespace qv::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes LoadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

inline void SaveFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Names in `folder`, sorted; "." and ".." left out.
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh folder under /tmp, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/qv_tool_test_XXXXXX";
        path_ = ::mkdtemp(name) != nullptr ? name : "";
        EXPECT_FALSE(path_.empty());
    }
    ~ScratchFolder() { Remove(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    static void Remove(const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return;
        if (S_ISDIR(status.st_mode)) {
            for (const std::string& name : Entries(path)) Remove(path + "/" + name);
            ::rmdir(path.c_str());
        } else {
            ::unlink(path.c_str());
        }
    }
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Starts `program` with `args` in `folder`, standard output and error into
// files there. Returns the process id (or -1).
inline pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = folder + "/.stdout", err = folder + "/.stderr";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const std::string cwd = folder;
    // The child runs in `folder`: relative paths in `args` are taken from there.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline RunResult Finish(pid_t pid, const std::string& folder) {
    RunResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    const Bytes out = LoadFile(folder + "/.stdout"), err = LoadFile(folder + "/.stderr");
    result.out.assign(out.begin(), out.end());
    result.err = std::string(err.begin(), err.end());
    ::unlink((folder + "/.stdout").c_str());
    ::unlink((folder + "/.stderr").c_str());
    return result;
}

inline RunResult RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    return Finish(Start(program, args, folder), folder);
}

inline std::string Fixture(const std::string& relative) { return std::string(QV_TEST_DATA_DIR) + "/" + relative; }

// A picture of A8R8G8B8 words, rows of `width`, written as a PNG file.
inline HRESULT WriteArgbPng(const std::string& path, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint32_t>& words) {
    DecodedImage picture;
    picture.format = D3DFMT_A8R8G8B8;
    picture.width = width;
    picture.height = height;
    picture.depth = 1;
    picture.rowPitch = width * 4;
    picture.pixels = const_cast<std::uint32_t*>(words.data());
    return WriteImageToFile(picture, ImageFileFormat::Png, path.c_str());
}

}  // namespace qv::test
