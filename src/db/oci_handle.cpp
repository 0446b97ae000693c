/*
 * Moves, allocates and frees a single OCI handle, using the handle's own type and the entry table
 * it came from.
 */
#include "db/oci_handle.h"

#include "db/oci_base.h"

namespace db {

OciHandle& OciHandle::operator=(OciHandle&& other) noexcept {
    if (this != &other) {
        // The old handle has to go first, while api_ and type_ still describe it.
        reset();
        api_ = other.api_;
        handle_ = other.handle_;
        type_ = other.type_;
        other.handle_ = nullptr;
    }
    return *this;
}

int32_t OciHandle::Allocate(const OCIBase& api, const void* parent, uint32_t type, OciHandle& out) {
    void* handle = nullptr;
    int32_t status = api.OCIHandleAlloc(parent, &handle, type, 0, nullptr);
    if (status == OCI_SUCCESS && handle) out = OciHandle(&api, handle, type);
    // Success with a null handle becomes OCI_INVALID_HANDLE, so a caller that sees OCI_SUCCESS can
    // rely on out being filled.
    return status == OCI_SUCCESS && !handle ? OCI_INVALID_HANDLE : status;
}

void OciHandle::reset() {
    if (handle_ && api_ && api_->OCIHandleFree) api_->OCIHandleFree(handle_, type_);
    handle_ = nullptr;
}

}  // namespace db
