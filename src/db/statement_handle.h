#pragma once
// A connection's statement handle: one statement at a time through either OCI call set. Whoever holds
// the connection's lease has the handle to itself.
//
// Variables bound or defined by address must stay valid until the statement has executed or fetched.
// Values given by value (and input texts) are copied into storage the handle keeps until it is closed.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace db {

class DataSet;
class Define;
class OCIBase;
class OracleConnection;
class vdate;
class vtype;

class StatementHandle {
public:
    StatementHandle(const OCIBase& api, OracleConnection& connection);
    virtual ~StatementHandle();
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;

    virtual void Oopen() = 0;
    virtual void Close() = 0;
    virtual void Oparse(const std::string& text) = 0;
    virtual void Oparse(const char* text) = 0;
    virtual void Obndrn(int position, int* variable) = 0;
    virtual void Obndrn(int position, const char* text) = 0;
    // By the value's kind: character, the integer kinds, float, double, byte or text; others are not bound.
    virtual void Obndrv(const char* name, const vtype& value);
    virtual void Obndrv(const char* name, const vdate& value);  // dates are not bound
    virtual void Obndrv(const char* name, const std::string& text);
    virtual void Obndrv(const char* name, char* buffer, int length) = 0;  // by address
    virtual void Obndrv(const char* name, const char* text) = 0;          // terminated input text
    virtual void Obndrv(const char* name, unsigned char value);
    virtual void Obndrv(const char* name, double value) = 0;
    virtual void Obndrv(const char* name, float value) = 0;
    virtual void Obndrv(const char* name, int* variable) = 0;  // by address
    virtual void Obndrv(const char* name, short value);
    virtual void Obndrv(const char* name, int value) = 0;
    virtual void Obndrv(const char* name, long value);  // a 32-bit Long
    virtual void Obndrv(const char* name, char value) = 0;
    virtual void Odefin(Define* define) = 0;
    virtual void Odefin() = 0;
    virtual void Odefin(int position, char* value) = 0;
    virtual void Odefin(int position, double* value) = 0;
    virtual void Odefin(int position, float* value) = 0;
    virtual void Odefin(int position, int* value) = 0;
    virtual void Odefin(int position, char* buffer, int length) = 0;
    // Executes; for a select with a data set also describes, defines and fetches the first batch.
    // OCI 8: 1 unless there was no data (0). OCI 7: 1 more rows, 0 none, 2 a LONG piece pending.
    virtual int Oexec(DataSet* dataSet = nullptr) = 0;
    virtual int Ofetch(int rows) = 0;  // the same codes as Oexec
    virtual void Commit() = 0;
    virtual bool Odescr(const std::string& name, DataSet& dataSet, std::string* schema = nullptr) = 0;
    virtual void OdescrStmt(const std::string& text, DataSet& dataSet) = 0;
    virtual int OpiecewiseFetch(DataSet& dataSet) = 0;
    // Turns a failing status into an OracleException for the connection; closes the statement first
    // unless asked to keep it.
    virtual void CheckError(int32_t status, const char* method, bool noDataIsFine, bool keepStatement) = 0;

    bool IsParsed() const { return parsed_ != 0; }
    // 1 select, 2 update, 3 delete, 4 insert, other OCI 8 statement types (8 PL/SQL block), -1 unknown.
    int16_t Kind() const { return kind_; }
    const std::string& Text() const { return text_; }

protected:
    // Storage for values bound by value; stable addresses until ForgetBoundValues().
    int* Keep(int value);
    double* Keep(double value);
    float* Keep(float value);
    char* Keep(char value);
    std::string& KeepText(const char* text);
    void ForgetBoundValues();

    uint8_t parsed_ = 0;
    int16_t kind_ = -1;
    const OCIBase& api_;
    OracleConnection& connection_;
    std::string text_;

private:
    std::deque<int> ints_;
    std::deque<double> doubles_;
    std::deque<float> floats_;
    std::deque<char> chars_;
    std::deque<std::string> texts_;
};

}  // namespace db
