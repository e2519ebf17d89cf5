// Mapped file: whole files, empty files, missing files, repeated closing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "quorvane/image/decoded_image.h"
#include "surface/mapped_file.h"

namespace qv {
namespace {

// Writes `content` to a file in the test temporary folder and returns its path. If fopen fails,
// the path is still returned with no file behind it, so a later Open fails as it would for a
// missing file.
std::string TempFile(const char* name, const std::string& content) {
    const std::string path = ::testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    return path;
}

TEST(MappedFile, MapsTheWholeFile) {
    std::string content(10000, '\0');
    // The cast keeps only the low byte of i * 7, so i = 37 gives 259 and stores 3. The bytes vary
    // along the file, so the comparison would show data that is truncated or shifted.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    const std::string path = TempFile("qv_mapped_whole.bin", content);
    qv::MappedFile file;
    ASSERT_EQ(file.Open(path.c_str()), S_OK);
    ASSERT_NE(file.data, nullptr);
    ASSERT_EQ(file.size, content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data), file.size), content);
    EXPECT_EQ(file.Close(), S_OK);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
    // Close puts both handles back to INVALID_HANDLE_VALUE. This is why the second Close below has
    // nothing to release and still returns S_OK.
    EXPECT_EQ(file.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file.mapping, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file.Close(), S_OK) << "a second Close finds nothing to release";
    unlink(path.c_str());
}

TEST(MappedFile, EmptyFileOpensWithoutData) {
    const std::string path = TempFile("qv_mapped_empty.bin", "");
    qv::MappedFile file;
    EXPECT_EQ(file.Open(path.c_str()), S_OK);
    // An empty file keeps its file handle open but gets no mapping: data stays null and size stays
    // zero. Close is still needed to release the handle, as the check after it shows.
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.size, 0u);
    EXPECT_NE(file.file, INVALID_HANDLE_VALUE);
    file.Close();
    EXPECT_EQ(file.file, INVALID_HANDLE_VALUE);
    unlink(path.c_str());
}

TEST(MappedFile, RefusesMissingFilesAndNullNames) {
    qv::MappedFile file;
    EXPECT_EQ(file.Open(nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(file.file, INVALID_HANDLE_VALUE);
    // A missing file gives QVERR_INVALIDDATA, while a null name gives D3DERR_INVALIDCALL. In both
    // cases the object is left closed, so Close succeeds.
    EXPECT_EQ(file.Open((::testing::TempDir() + "qv_no_such_file.png").c_str()), qv::QVERR_INVALIDDATA);
    EXPECT_EQ(file.file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(file.data, nullptr);
    EXPECT_EQ(file.Close(), S_OK);
    // A folder opens but is neither sized nor mapped as a file.
    qv::MappedFile folder;
    // Only a failing HRESULT is required here; the exact code is not pinned.
    EXPECT_LT(folder.Open(::testing::TempDir().c_str()), 0);
    folder.Close();
    EXPECT_EQ(folder.file, INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace qv
