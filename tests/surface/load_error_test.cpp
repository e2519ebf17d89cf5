// The calling thread's record of why a load failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <thread>
#include <unistd.h>

#include "quorvane/image/image_writer.h"
#include "quorvane/image/load_error.h"
#include "quorvane/surface/surface_loading.h"
#include "surface/surface_test_util.h"

namespace qv {
namespace {

using test::Ref;

// The fixture supplies Scratch, which makes the destination surfaces.
class LoadErrorTest : public test::DeviceTest {};

TEST_F(LoadErrorTest, FileProblemsAreNamed) {
    Ref<IDirect3DSurface9> surface;
    *&surface = Scratch(4, 4, D3DFMT_X8R8G8B8);

    // A path that does not exist gives a negative result and the cause NotFound.
    EXPECT_LT(LoadSurfaceFromFile(surface.get(), nullptr, nullptr, "no-such-file.png", nullptr, FilterNone, 0, nullptr), 0);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::NotFound);

    // mkstemp rewrites the trailing XXXXXX in place and creates an empty file, so the name must be
    // a writable array rather than a string literal.
    char emptyName[] = "load-error-emptyXXXXXX";
    const int fd = mkstemp(emptyName);
    ASSERT_GE(fd, 0);
    close(fd);
    // A file of zero bytes is reported as Truncated, with the detail text checked word for word.
    EXPECT_LT(LoadSurfaceFromFile(surface.get(), nullptr, nullptr, emptyName, nullptr, FilterNone, 0, nullptr), 0);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::Truncated);
    EXPECT_STREQ(GetLastLoadError().detail, "the file is empty");
    std::remove(emptyName);
}

TEST_F(LoadErrorTest, ContentAndTransferProblemsAreNamedAndSuccessClearsThem) {
    Ref<IDirect3DSurface9> surface;
    *&surface = Scratch(4, 4, D3DFMT_X8R8G8B8);

    const char garbage[] = "this is plainly not a picture of any kind, just text.";
    // sizeof includes the terminating nul, so the nul byte is part of the input.
    EXPECT_EQ(LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, garbage, sizeof(garbage), nullptr,
                                          FilterNone, 0, nullptr),
              QVERR_INVALIDDATA);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::UnknownFormat);
    // No reader claimed the bytes, so no reader is named in the record.
    EXPECT_FALSE(GetLastLoadError().hasReader);

    // A 2×2 source of zeroed X8R8G8B8 pixels, 8 bytes per row.
    const std::uint32_t pixels[4] = {};
    const RECT rect{0, 0, 2, 2};
    // The filter value 6 is rejected as an invalid call.
    EXPECT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels, D3DFMT_X8R8G8B8, 8, nullptr, &rect, 6, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::InvalidCall);

    // A source of D3DFMT_UNKNOWN has no conversion to the destination, giving E_FAIL.
    EXPECT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels, D3DFMT_UNKNOWN, 8, nullptr, &rect,
                                    FilterNone, 0),
              E_FAIL);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::NoConversion);

    // The same call with a valid format and filter succeeds, and the success clears the record
    // left by the failure before it.
    EXPECT_EQ(LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels, D3DFMT_X8R8G8B8, 8, nullptr, &rect,
                                    FilterNone, 0),
              S_OK);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::None);
}

TEST_F(LoadErrorTest, EachThreadKeepsItsOwnRecord) {
    const char garbage[] = "not a picture either, and long enough for every reader to look at it";
    DecodedImage image;
    // Puts UnknownFormat on the main thread's record before the other thread starts.
    EXPECT_EQ(DecodeImageFile(&image, garbage, sizeof(garbage), nullptr, true), QVERR_INVALIDDATA);
    ASSERT_EQ(GetLastLoadError().cause, LoadErrorCause::UnknownFormat);

    // Starts at UnknownFormat, so if the other thread's record were the main one, or its call left
    // the record unchanged, the expectation below would fail.
    LoadErrorCause seenThere = LoadErrorCause::UnknownFormat;
    // Zero bytes are an invalid call on the other thread, which must not overwrite the main
    // thread's record.
    std::thread other([&] {
        DecodedImage empty;
        (void)DecodeImageFile(&empty, garbage, 0, nullptr, true);
        seenThere = GetLastLoadError().cause;
    });
    // Joined before seenThere is read, so the lambda's write is complete.
    other.join();
    EXPECT_EQ(seenThere, LoadErrorCause::InvalidCall);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::UnknownFormat);
}

// Every entry point's own failures, each made right after a different
// failure is on record: the record must tell the new one, never the old.
TEST_F(LoadErrorTest, EveryFailureOfEveryEntryPointReplacesTheRecord) {
    Ref<IDirect3DSurface9> surface;
    *&surface = Scratch(4, 4, D3DFMT_X8R8G8B8);
    const std::uint32_t pixels[4] = {};
    const char garbage[] = "this is plainly not a picture of any kind, just text.";
    DecodedImage image;
    // image describes the 2×2 zeroed pixels so that the writers have a valid picture; only the
    // failing arguments differ between cases.
    image.format = D3DFMT_X8R8G8B8;
    image.width = image.height = 2;
    image.depth = 1;
    image.rowPitch = 8;
    // The const_cast is needed only because the pixels field is not const.
    image.pixels = const_cast<std::uint32_t*>(pixels);
    std::vector<std::uint8_t> bytes;

    struct Case {
        const char* call;
        std::function<HRESULT()> run;
        LoadErrorCause cause;
    };
    // Each case must fail with a negative result and leave its own cause; a writer given an
    // unwritable folder gives CannotWrite, the other cases InvalidCall.
    const Case cases[] = {
        {"LoadSurfaceFromFile, no surface",
         [&] {
             const std::string file = std::string(QV_TEST_DATA_DIR) + "/readers/bmp/rgb24.bmp";
             return LoadSurfaceFromFile(nullptr, nullptr, nullptr, file.c_str(), nullptr, FilterNone, 0, nullptr);
         },
         LoadErrorCause::InvalidCall},
        {"LoadSurfaceFromFileInMemory, no surface",
         [&] {
             return LoadSurfaceFromFileInMemory(nullptr, nullptr, nullptr, garbage, sizeof(garbage), nullptr,
                                                FilterNone, 0, nullptr);
         },
         LoadErrorCause::InvalidCall},
        {"LoadSurfaceFromFileInMemory, no bytes",
         [&] {
             return LoadSurfaceFromFileInMemory(surface.get(), nullptr, nullptr, nullptr, 0, nullptr, FilterNone, 0,
                                                nullptr);
         },
         LoadErrorCause::InvalidCall},
        {"LoadSurfaceFromMemory, no source rectangle",
         [&] {
             return LoadSurfaceFromMemory(surface.get(), nullptr, nullptr, pixels, D3DFMT_X8R8G8B8, 8, nullptr,
                                          nullptr, FilterNone, 0);
         },
         LoadErrorCause::InvalidCall},
        {"DecodeImageFile, no record", [&] { return DecodeImageFile(nullptr, garbage, sizeof(garbage), nullptr, true); },
         LoadErrorCause::InvalidCall},
        {"WriteImageToMemory, no buffer", [&] { return WriteImageToMemory(image, ImageFileFormat::Bmp, nullptr); },
         LoadErrorCause::InvalidCall},
        {"WriteImageToMemory, a container that cannot hold the format",
         [&] { return WriteImageToMemory(image, ImageFileFormat::Jpg, &bytes); }, LoadErrorCause::InvalidCall},
        {"WriteImageToFile, no name", [&] { return WriteImageToFile(image, ImageFileFormat::Bmp, nullptr); },
         LoadErrorCause::InvalidCall},
        {"WriteImageToFile, a folder that does not exist",
         [&] { return WriteImageToFile(image, ImageFileFormat::Bmp, "no-such-folder/picture.bmp"); },
         LoadErrorCause::CannotWrite},
    };
    // Before each case an UnknownFormat failure is put on record, so a case that failed without
    // writing the record would show UnknownFormat and be caught.
    for (const Case& c : cases) {
        DecodedImage scratch;
        ASSERT_EQ(DecodeImageFile(&scratch, garbage, sizeof(garbage), nullptr, true), QVERR_INVALIDDATA);
        ASSERT_EQ(GetLastLoadError().cause, LoadErrorCause::UnknownFormat);
        EXPECT_LT(c.run(), 0) << c.call;
        EXPECT_EQ(GetLastLoadError().cause, c.cause) << c.call;
    }

    // And a success after a failure leaves nothing on record, for the
    // writers as for the loaders.
    ASSERT_LT(WriteImageToFile(image, ImageFileFormat::Bmp, nullptr), 0);
    // This success follows the failed write just above and must leave the record at None.
    EXPECT_EQ(WriteImageToMemory(image, ImageFileFormat::Bmp, &bytes), S_OK);
    EXPECT_EQ(GetLastLoadError().cause, LoadErrorCause::None);
    // Detaches the local pixel array from image before image goes out of scope.
    image.pixels = nullptr;
}

TEST(LoadErrorNames, EveryCauseHasAPhrase) {
    // Walks every numeric value from 0 up to CannotWrite, so each cause in that range must have a
    // phrase other than the fallback "unknown error".
    for (std::uint32_t c = 0; c <= static_cast<std::uint32_t>(LoadErrorCause::CannotWrite); ++c)
        EXPECT_STRNE(DescribeLoadErrorCause(static_cast<LoadErrorCause>(c)), "unknown error") << c;
    // The format name comes back as the short upper-case form.
    EXPECT_STREQ(ImageFileFormatName(ImageFileFormat::Png), "PNG");
}

}  // namespace
}  // namespace qv
