#pragma once
// The statement handle over the OCI 7 calls, on a cursor data area of its own.

#include "db/statement_handle.h"

struct cda_def;

namespace db {

class O7_Handle : public StatementHandle {
public:
    O7_Handle(const OCIBase& api, OracleConnection& connection);
    ~O7_Handle() override;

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
    void Odefin() override;  // fails: "Function not yet implemented"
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
    cda_def* cursor();
    int32_t Code(int result);  // the cursor's return code after a call that returned `result`
    void BindByName(const char* name, void* address, int size, int type, const char* method);
    void BindByPosition(int position, void* address, int size, int type, const char* method);
    void DefineByPosition(int position, void* address, int size, int type, const char* method);
    // Describes the select list into the data set; false when the first item cannot be described.
    bool DescribeColumns(DataSet& dataSet, const char* method, bool raise);
    void ReadKind();

    alignas(8) unsigned char cursorArea_[64] = {};
    uint8_t opened_ = 0;
};

}  // namespace db
