#pragma once
// Database-side retrieval: the stored database settings and the manager that reads a trace file
// through the server-side package. (Filled in with the database-side retrieval work.)

#include <string>

class CUtlConnectInfo {
public:
    virtual ~CUtlConnectInfo() = default;
};
