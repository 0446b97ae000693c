/*
 * Keeps one OCI statement and the status of its latest calls behind the StatementHandle interface.
 * Callers parse, bind, execute and fetch in that order; the private helpers make the actual bind,
 * define and describe calls for the public overloads. Closing returns the object to its unparsed
 * state, after which it can be parsed again.
 */
#pragma once
// The statement handle over the OCI 8 calls.

#include "db/oci_handle.h"
#include "db/statement_handle.h"

namespace db {

class O8_Handle : public StatementHandle {
public:
    O8_Handle(const OCIBase& api, OracleConnection& connection);
    ~O8_Handle() override;

    using StatementHandle::Obndrv;
    using StatementHandle::Odefin;
    using StatementHandle::Oparse;

    void Oopen() override;
    void Close() override;
    void Oparse(const std::string& text) override;
    void Oparse(const char* text) override;
    void Obndrn(int position, int* variable) override;
    void Obndrn(int position, const char* text) override;
    void Obndrv(const char* name, char* buffer, int length) override;
    void Obndrv(const char* name, const char* text) override;
    void Obndrv(const char* name, double value) override;
    void Obndrv(const char* name, float value) override;
    void Obndrv(const char* name, int* variable) override;
    void Obndrv(const char* name, int value) override;
    void Obndrv(const char* name, char value) override;
    void Odefin(Define* define) override;
    // Does nothing here, while the OCI 7 handle's counterpart fails.
    void Odefin() override {}
    void Odefin(int position, char* value) override;
    void Odefin(int position, double* value) override;
    void Odefin(int position, float* value) override;
    void Odefin(int position, int* value) override;
    void Odefin(int position, char* buffer, int length) override;
    int Oexec(DataSet* dataSet = nullptr) override;
    int Ofetch(int rows) override;
    void Commit() override;
    bool Odescr(const std::string& name, DataSet& dataSet, std::string* schema = nullptr) override;
    void OdescrStmt(const std::string& text, DataSet& dataSet) override;
    int OpiecewiseFetch(DataSet& dataSet) override;
    void CheckError(int32_t status, const char* method, bool noDataIsFine, bool keepStatement) override;

private:
    // The three helpers take the size in bytes and an SQLT_ type code; the method name is used for
    // error reports.
    void BindByName(const char* name, void* address, int32_t size, uint16_t type, const char* method);
    void BindByPosition(int position, void* address, int32_t size, uint16_t type, const char* method);
    void DefineByPosition(int position, void* address, int32_t size, uint16_t type, const char* method);
    // Adds one Field per select-list item of `describing` (a statement or a column list) to the data set.
    void DescribeColumns(const void* describing, uint32_t handleType, uint32_t count, DataSet& dataSet,
                         const char* method);
    // Always throws, so code after a call to it may rely on the status having been good.
    [[noreturn]] void Raise(int32_t status, const char* method, bool keepStatement);

    // Empty until Oopen allocates it and again after Close.
    OciHandle statement_;
    // Oexec, Ofetch and OpiecewiseFetch derive their result from it: 0 for OCI_NO_DATA, otherwise
    // 1.
    int32_t status_ = 0;
};

}  // namespace db
