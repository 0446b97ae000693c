#pragma once
// Placeholder until the trace parser lands.

class CSortOptions {
public:
    CSortOptions(bool prs, bool exe, bool fch, unsigned short key) : prs_(prs), exe_(exe), fch_(fch), key_(key) {}

private:
    bool prs_, exe_, fch_;
    unsigned short key_;
};

class CTraceParser {
public:
    virtual ~CTraceParser() = default;
};
