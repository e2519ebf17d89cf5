// Files written by the library's writer and by the converter survive a crash
// or a power loss: the bytes are flushed to the disk before the temporary
// file is renamed over the target, and the directory after the rename. The
// order is read from the system calls of a real run under strace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quorvane/image/decoded_image.h"
#include "quorvane/image/image_writer.h"
#include "support/prerequisite.h"
#include "tool_runner.h"

namespace qv::tools {
namespace {

using test::ScratchFolder;

// One line of an strace log: "PID  name(arguments) = result".
struct SystemCall {
    std::string name;
    std::vector<std::string> paths;  // the quoted arguments, in order
    std::string result;              // what follows the last " = "
};

SystemCall ParseCall(const std::string& line) {
    SystemCall call;
    const std::size_t open = line.find('(');
    if (open == std::string::npos) return call;
    const std::size_t space = line.rfind(' ', open);  // after the process number and its padding
    if (space == std::string::npos) return call;
    call.name = line.substr(space + 1, open - space - 1);
    for (std::size_t at = line.find('"', open); at != std::string::npos; at = line.find('"', at)) {
        const std::size_t close = line.find('"', at + 1);
        if (close == std::string::npos) break;
        call.paths.push_back(line.substr(at + 1, close - at - 1));
        at = close + 1;
    }
    const std::size_t equals = line.rfind(" = ");
    if (equals != std::string::npos) {
        call.result = line.substr(equals + 3);
        call.result = call.result.substr(0, call.result.find(' '));
    }
    return call;
}

// The descriptor a fsync or fdatasync line names.
std::string SyncedDescriptor(const std::string& line) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')', open);
    return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// The order of the calls that matter, from an strace log: a temporary opened
// beside `target`, its descriptor synced, renamed (or hard-linked, which
// never replaces a file) onto `target`, then the target's directory opened
// and synced. Empty when all held, else what failed.
std::string CheckDurableReplace(const std::string& log, const std::string& target, const std::string& folder) {
    std::ifstream in(log);
    std::string line;
    enum class Step { OpenTemporary, SyncTemporary, Rename, SyncDirectory, Done } step = Step::OpenTemporary;
    std::string temporaryFd, directoryFd;
    while (std::getline(in, line)) {
        const SystemCall call = ParseCall(line);
        if (call.name == "openat" && !call.paths.empty()) {
            const std::string& path = call.paths[0];
            if (step == Step::OpenTemporary && path.rfind(target + ".tmp-", 0) == 0) {
                temporaryFd = call.result;
                step = Step::SyncTemporary;
            } else if (step == Step::SyncDirectory && path == folder) {
                directoryFd = call.result;
            }
        } else if ((call.name == "fsync" || call.name == "fdatasync") && call.result == "0") {
            const std::string fd = SyncedDescriptor(line);
            if (step == Step::SyncTemporary && fd == temporaryFd) step = Step::Rename;
            else if (step == Step::SyncDirectory && !directoryFd.empty() && fd == directoryFd) step = Step::Done;
        } else if ((call.name.rfind("rename", 0) == 0 || call.name.rfind("link", 0) == 0) && call.result == "0" &&
                   call.paths.size() >= 2 && call.paths[1] == target) {
            if (step == Step::SyncTemporary) return "the temporary file was renamed before it was synced";
            if (step == Step::Rename) step = Step::SyncDirectory;
        }
    }
    switch (step) {
    case Step::OpenTemporary: return "no temporary file beside the target was opened";
    case Step::SyncTemporary: return "the temporary file was never synced";
    case Step::Rename: return "the temporary file was never renamed onto the target";
    case Step::SyncDirectory: return "the directory was not synced after the rename";
    case Step::Done: return "";
    }
    return "unreachable";
}

// Runs `args` under strace into `log`, tracing opens, syncs and renames.
int Trace(const std::string& log, const std::vector<std::string>& args) {
    // LeakSanitizer cannot run in a traced process; the sanitizer build's
    // other checks stay on.
    std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o '" + log +
                          "' -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,link,linkat";
    for (const std::string& arg : args) command += " '" + arg + "'";
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Not a check of its own: the library-writer case runs this test alone in a
// child process under strace. It writes a small BMP where
// QV_DURABLE_WRITE_TARGET says (a folder of its own otherwise) and reads it
// back as a plain test would.
TEST(DurableWrite, WriterWritesAPictureFile) {
    ScratchFolder scratch;
    const char* given = std::getenv("QV_DURABLE_WRITE_TARGET");
    const std::string target = given != nullptr ? given : scratch / "out.bmp";
    std::uint8_t pixels[4 * 4 * 4] = {};
    for (std::size_t i = 0; i < sizeof(pixels); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13);
    DecodedImage image;
    image.format = D3DFMT_A8R8G8B8;
    image.pixels = pixels;
    image.width = image.height = 4;
    image.depth = 1;
    image.rowPitch = 16;
    image.slicePitch = 64;
    ASSERT_EQ(WriteImageToFile(image, ImageFileFormat::Bmp, target.c_str()), S_OK);
    EXPECT_TRUE(test::Exists(target));
    image.pixels = nullptr;
}

TEST(DurableWrite, LibraryWriterSyncsTheFileBeforeTheRenameAndTheDirectoryAfter) {
    QV_REQUIRE(test::HasProgram("strace"), "strace");
    ScratchFolder scratch;
    const std::string target = scratch / "picture.bmp";
    const std::string log = scratch / "trace.log";
    ::setenv("QV_DURABLE_WRITE_TARGET", target.c_str(), 1);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    const int status = Trace(log, {self, "--gtest_filter=DurableWrite.WriterWritesAPictureFile"});
    ::unsetenv("QV_DURABLE_WRITE_TARGET");
    ASSERT_EQ(status, 0);
    EXPECT_EQ(CheckDurableReplace(log, target, scratch.path()), "");
}

TEST(DurableWrite, ConverterSyncsTheFileBeforeTheRenameAndTheDirectoryAfter) {
    QV_REQUIRE(test::HasProgram("strace"), "strace");
    ScratchFolder scratch;
    const std::string input = std::string(QV_TEST_DATA_DIR) + "/readers/bmp/rgb24.bmp";
    ASSERT_TRUE(test::Exists(input)) << input;
    for (const bool force : {false, true}) {
        const std::string target = scratch / "out.png";
        const std::string log = scratch / "trace.log";
        std::vector<std::string> args = {QV_CONVERT_TOOL, "-q", "-o", target, input};
        if (force) args.insert(args.begin() + 1, "--force");
        ASSERT_EQ(Trace(log, args), 0);
        EXPECT_EQ(CheckDurableReplace(log, target, scratch.path()), "") << (force ? "with --force" : "new output");
        ASSERT_TRUE(test::Exists(target));
    }
}

}  // namespace
}  // namespace qv::tools
