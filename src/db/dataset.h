#pragma once
// Result rows: a Define per column holds one fetched batch in Oracle's external formats; each Field
// caches the column's values as tagged values; a DataSet walks the cached rows.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db/vtype.h"

namespace db {

// The array buffers of one column for one batch.
class Define {
public:
    static constexpr uint16_t kUnfilled = 65481;  // indicator of a row that no fetch has filled
    static constexpr uint32_t kDefaultLargestLong = 5242880;
    static constexpr uint32_t kPieceSize = 10240;

    // Raises "No conversions from Oracle Data Type." for an external type outside the table.
    Define(int32_t externalType, int32_t size, int32_t rows, uint32_t largestLong);
    virtual ~Define();
    Define(const Define&) = delete;
    Define& operator=(const Define&) = delete;

    int32_t GetDataSize() const;  // bytes per row (for LONG kinds, the largest LONG value)
    int32_t GetRowCount() const;  // leading rows whose indicator is not kUnfilled
    uint16_t* GetAddr(int32_t row);  // the row's indicator; "Invalid data index" outside the arrays
    // Converts one row; false when the row is outside the arrays or was not filled.
    bool GetVariant(int32_t row, vtype& value);
    // Appends a LONG piece to a row; "Could not re-allocate memory block" beyond the largest LONG value.
    void addData(int32_t row, const void* piece, uint32_t length);
    void Reset();  // every indicator back to kUnfilled, every length to 0

    int32_t ExternalType() const { return externalType_; }
    int32_t Size() const { return size_; }
    int32_t Rows() const { return rows_; }
    bool IsLong() const;  // delivered in pieces (LONG, LONG RAW)
    int32_t Position() const { return position_; }
    void SetPosition(int32_t position) { position_ = position; }

    // Buffers handed to OCI.
    unsigned char* Data() { return data_.data(); }
    uint16_t* Indicators() { return indicators_.data(); }
    uint16_t* Lengths() { return lengths_.data(); }
    uint16_t* ReturnCodes() { return returnCodes_.data(); }

    // The piece buffer of a dynamic LONG fetch: OCI writes into it, its length and the row it is for.
    unsigned char* PieceBuffer();
    uint32_t* PieceLength() { return &pieceLength_; }
    void SetPendingRow(int32_t row) { pendingRow_ = row; }
    // Appends the piece the buffer holds (if any bytes) to its row and empties the buffer.
    void TakePendingPiece();
    void ReleasePieceBuffer();
    // A failure met inside a fetch callback, where no exception may pass through the client library;
    // the next conversion of a row raises it. The first one is kept.
    void DeferFailure(std::exception_ptr failure);

private:
    std::vector<unsigned char> data_;
    std::vector<uint16_t> indicators_;
    std::vector<uint16_t> lengths_;
    std::vector<uint16_t> returnCodes_;
    std::vector<std::string> longBlocks_;  // LONG: the growing block of each row (its size is the LONG length)
    int32_t size_;
    int32_t externalType_;
    int32_t rows_;
    uint32_t largestLong_;
    std::unique_ptr<unsigned char[]> pieceBuffer_;
    uint32_t pieceLength_ = 0;
    int32_t pendingRow_ = -1;
    int32_t position_ = 0;
    std::exception_ptr failure_;
};

// Oracle's 21-byte internal NUMBER, `length` bytes of it, as a double.
double DecodeOracleNumber(const unsigned char* bytes, size_t length);

class Field {
public:
    Field(std::string name, int32_t externalType, int32_t size);
    virtual ~Field() = default;
    Field(const Field&) = default;
    Field& operator=(const Field&) = default;

    // Takes the define's filled rows; with a cache limit drops the oldest values first and reports
    // how many in `dropped`. Returns the number of rows taken.
    uint32_t Update(Define& define, uint32_t rowsToCache, uint32_t& dropped);

    const std::string& Name() const { return name_; }
    const std::vector<vtype>& Values() const { return values_; }
    uint16_t ExternalType() const { return externalType_; }
    uint16_t Size() const { return size_; }

private:
    std::string name_;
    std::vector<vtype> values_;
    std::vector<uint8_t> nullFlags_;
    uint16_t externalType_;
    uint16_t size_;
};

class DataSet {
public:
    DataSet(uint32_t capacity, uint32_t batchSize);
    virtual ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    virtual void ClearRows();
    virtual int FetchMore() { return 0; }
    virtual int PiecewiseFetch() { return 0; }
    virtual void DefineColumn(int32_t /*position*/, Define& /*define*/) {}

    void AddField(const Field& field) { fields_.push_back(field); }
    // Drops the fields, their cached values and the defines before a statement is described again;
    // the cache limit and the batch size stay.
    void RemoveColumns();
    // Makes one Define per field of `source` and has each column defined.
    void PrepareDefines(DataSet& source);
    void UpdateFields(int status);
    void Next();
    bool IsEOF() const;
    vtype FieldByIndex(uint32_t index) const;  // a copy of the current row's value

    const std::vector<Field>& Fields() const { return fields_; }
    std::vector<std::unique_ptr<Define>>& Defines() { return defines_; }
    uint32_t BatchSize() const { return batchSize_; }
    uint32_t RowsFetched() const { return rowsFetched_; }
    void SetLargestLong(uint32_t bytes) { largestLong_ = bytes; }

private:
    uint32_t currentRow_ = 0;
    int32_t moreRows_ = 1;
    uint32_t rowsToCache_;
    uint32_t batchSize_;
    uint32_t rowsFetched_ = 0;
    uint32_t largestLong_ = 0;
    std::vector<Field> fields_;
    std::vector<std::unique_ptr<Define>> defines_;
};

}  // namespace db
