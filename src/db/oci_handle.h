#pragma once
// The one owner of one OCI 8 handle: frees it (by its handle type) when it goes. Move-only.

#include <cstdint>

namespace db {

class OCIBase;

class OciHandle {
public:
    OciHandle() = default;
    OciHandle(const OCIBase* api, void* handle, uint32_t type) : api_(api), handle_(handle), type_(type) {}
    ~OciHandle() { reset(); }
    OciHandle(OciHandle&& other) noexcept { *this = static_cast<OciHandle&&>(other); }
    OciHandle& operator=(OciHandle&& other) noexcept;
    OciHandle(const OciHandle&) = delete;
    OciHandle& operator=(const OciHandle&) = delete;

    // Allocates a handle of `type` under `parent` (OCIHandleAlloc). Returns the OCI status; on
    // success `out` owns the new handle.
    static int32_t Allocate(const OCIBase& api, const void* parent, uint32_t type, OciHandle& out);

    void* get() const { return handle_; }
    uint32_t type() const { return type_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset();  // frees the handle now (OCIHandleFree)

private:
    const OCIBase* api_ = nullptr;
    void* handle_ = nullptr;
    uint32_t type_ = 0;
};

}  // namespace db
