// The writer entry points: the container's writer into memory, and the file
// written beside its final name and renamed into place.
#include "quorvane/image/image_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "image/dds_writer.h"
#include "image/image_writers.h"
#include "image/load_error_internal.h"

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

namespace {

HRESULT WriteToMemory(const DecodedImage& image, ImageFileFormat container, std::vector<std::uint8_t>* out,
                      const ImageWriteOptions& options) {
    if (out == nullptr) {
        RecordLoadError(LoadErrorCause::InvalidCall, "no output buffer");
        return D3DERR_INVALIDCALL;
    }
    out->clear();
    HRESULT result = D3DERR_INVALIDCALL;
    // Only DDS holds array elements; the other writers would keep element 0.
    if (container != ImageFileFormat::Dds && image.nextElement != nullptr) {
        RecordLoadError(LoadErrorCause::InvalidCall, "only a DDS file holds an array of textures");
        return result;
    }
    switch (container) {
    case ImageFileFormat::Dds: result = WriteDdsImage(image, options.ddsExtendedHeader, out); break;
    case ImageFileFormat::Png: result = WritePngImage(image, out); break;
    case ImageFileFormat::Bmp: result = WriteBmpImage(image, out); break;
    default: break;
    }
    if (FAILED(result)) {
        out->clear();
        if (!ImageWriterHoldsFormat(container, image.format))
            RecordLoadError(LoadErrorCause::InvalidCall, "the file format cannot hold the pixel format");
    }
    return result;
}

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

// Syncs the directory that holds `fileName`, so that a rename into it is on
// the disk too. Best effort: some file systems cannot sync a directory, and
// the file itself is whole either way.
void SyncParentDirectory(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

HRESULT WriteToFile(const DecodedImage& image, ImageFileFormat container, const char* fileName,
                    const ImageWriteOptions& options) {
    if (fileName == nullptr || *fileName == '\0') {
        RecordLoadError(LoadErrorCause::InvalidCall, "no file name");
        return D3DERR_INVALIDCALL;
    }
    std::vector<std::uint8_t> bytes;
    const HRESULT encoded = WriteToMemory(image, container, &bytes, options);
    if (FAILED(encoded)) return encoded;

    std::string tempName;
    const int fd = CreateTemporary(fileName, &tempName);
    if (fd < 0) {
        RecordLoadError(LoadErrorCause::CannotWrite, std::strerror(errno));
        return E_FAIL;
    }
    // The bytes reach the disk before the rename makes them the file, and
    // the rename itself before the call returns: after a crash or a power
    // loss the name holds the old file or the new one, never a partial one.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(tempName.c_str(), fileName) != 0) {
        const int error = !written ? writeError : errno;
        ::unlink(tempName.c_str());
        RecordLoadError(LoadErrorCause::CannotWrite, std::strerror(error));
        return E_FAIL;
    }
    SyncParentDirectory(fileName);
    return S_OK;
}

}  // namespace

HRESULT WriteImageToMemory(const DecodedImage& image, ImageFileFormat container, std::vector<std::uint8_t>* out,
                           const ImageWriteOptions& options) {
    ClearLoadError();
    return EndEntryPoint(WriteToMemory(image, container, out, options), LoadErrorCause::CannotWrite);
}

HRESULT WriteImageToFile(const DecodedImage& image, ImageFileFormat container, const char* fileName,
                         const ImageWriteOptions& options) {
    ClearLoadError();
    return EndEntryPoint(WriteToFile(image, container, fileName, options), LoadErrorCause::CannotWrite);
}

}  // namespace qv
