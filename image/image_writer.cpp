// The writer entry points: the container's writer into memory, and the file
// written beside its final name and renamed into place.
#include "quorvane/image/image_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "image/dds_writer.h"
#include "image/image_writers.h"

namespace qv {

bool ResizeOutput(std::vector<std::uint8_t>* out, std::size_t size) {
    try {
        out->resize(size);
        return true;
    } catch (const std::bad_alloc&) {
        out->clear();
        return false;
    } catch (const std::length_error&) {
        out->clear();
        return false;
    }
}

bool ImageWriterHoldsFormat(ImageFileFormat container, D3DFORMAT format) {
    switch (container) {
    case ImageFileFormat::Dds: return DdsHoldsFormat(format);
    case ImageFileFormat::Png: return PngHoldsFormat(format);
    case ImageFileFormat::Bmp: return BmpHoldsFormat(format);
    default: return false;
    }
}

bool ImageWriterHoldsSrgbFormat(ImageFileFormat container, D3DFORMAT format) {
    return container == ImageFileFormat::Dds && DdsHoldsSrgbFormat(format);
}

HRESULT WriteImageToMemory(const DecodedImage& image, ImageFileFormat container, std::vector<std::uint8_t>* out,
                           const ImageWriteOptions& options) {
    if (out == nullptr) return D3DERR_INVALIDCALL;
    out->clear();
    HRESULT result = D3DERR_INVALIDCALL;
    // Only DDS holds array elements; the other writers would keep element 0.
    if (container != ImageFileFormat::Dds && image.nextElement != nullptr) return result;
    switch (container) {
    case ImageFileFormat::Dds: result = WriteDdsImage(image, options.ddsExtendedHeader, out); break;
    case ImageFileFormat::Png: result = WritePngImage(image, out); break;
    case ImageFileFormat::Bmp: result = WriteBmpImage(image, out); break;
    default: break;
    }
    if (FAILED(result)) out->clear();
    return result;
}

namespace {

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Creates a new file beside `fileName` under a name no other writer uses;
// -1 when none can be made. The mode follows the process's umask, as the
// final file's would.
int CreateTemporary(const std::string& fileName, std::string* tempName) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tempName = fileName + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const int fd = ::open(tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

HRESULT WriteImageToFile(const DecodedImage& image, ImageFileFormat container, const char* fileName,
                         const ImageWriteOptions& options) {
    if (fileName == nullptr || *fileName == '\0') return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> bytes;
    const HRESULT encoded = WriteImageToMemory(image, container, &bytes, options);
    if (FAILED(encoded)) return encoded;

    std::string tempName;
    const int fd = CreateTemporary(fileName, &tempName);
    if (fd < 0) return E_FAIL;
    const bool written = WriteAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(tempName.c_str(), fileName) != 0) {
        ::unlink(tempName.c_str());
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace qv
