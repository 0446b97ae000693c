#pragma once
// The caller's choice of statement order: which call kinds count towards the sort value and which
// measure orders the statements (keys 0 to 7; any other key leaves the order alone). Owned by the
// service; the parser only reads it through a non-owning pointer.

#include <cstdint>

class CSortOptions {
public:
    CSortOptions(bool prs, bool exe, bool fch, uint16_t key) { SetOptions(prs, exe, fch, key); }
    virtual ~CSortOptions() = default;

    virtual void SetOptions(bool prs, bool exe, bool fch, uint16_t key) {
        prs_ = prs;
        exe_ = exe;
        fch_ = fch;
        key_ = key;
    }
    virtual uint32_t GetKey() const { return key_; }
    virtual bool IsParse() const { return prs_; }
    virtual bool IsExec() const { return exe_; }
    virtual bool IsFetch() const { return fch_; }

private:
    bool prs_ = false;
    bool exe_ = false;
    bool fch_ = false;
    uint32_t key_ = 0;  // 16-bit key held widened
};
