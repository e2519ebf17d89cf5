/*
 * Creates a headless device on construction and releases it on destruction.
 */
#include "null_device.h"

namespace qv::tools {

NullDevice::NullDevice() {
    if (FAILED(CreateHeadlessDevice(&device_))) device_ = nullptr;
}

NullDevice::~NullDevice() {
    if (device_ != nullptr) device_->Release();
}

}  // namespace qv::tools
