#include "imagefile/RawImageFile.h"

#include "imagefile/AtomicFile.h"

int SaveRawImage(const BYTE* image, const char* fileName, uint32_t byteCount) {
    if (image == nullptr || fileName == nullptr) return CAMERA_STATUS_PARAMETER_INVALID;
    qv::imagefile::CAtomicFile file;
    if (!file.Create(fileName)) return CAMERA_STATUS_FAILED;
    if (!file.Write(image, byteCount)) return CAMERA_STATUS_IO_ERROR;
    if (file.Commit()) return CAMERA_STATUS_SUCCESS;
    // A name found at last to lead nowhere it may: the file could not have been created.
    return file.Refused() ? CAMERA_STATUS_FAILED : CAMERA_STATUS_IO_ERROR;
}
