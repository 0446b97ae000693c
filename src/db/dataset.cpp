/*
 * Turns fetched column buffers into cached values and moves a cursor over them. PrepareDefines
 * makes one Define per Field and passes each to DefineColumn; once a fetch has filled the arrays,
 * UpdateFields lets each Field convert its rows through GetVariant and then resets the Define. An
 * indicator other than kUnfilled is what makes a row count as fetched, so the reset must follow
 * the conversion and precede the next fetch. Next calls FetchMore when the cached rows run out,
 * and moreRows_, set from the fetch status, tells it and IsEOF whether more can come.
 */
#include "db/dataset.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "exceptions/exceptions.h"

namespace db {
namespace {

constexpr uint16_t kNullIndicator = 0xFFFF;  // -1

[[noreturn]] void Fail(const char* module, const char* method, const char* message) {
    throw exceptions::ExceptionBase(module, module, method, message);
}

struct TypeSize {
    int32_t type;
    int32_t fixed;      // element size, or 0
    int32_t plusSize;   // element size is the column size plus this (when fixed is 0 and not LONG)
    bool isLong;
};
constexpr TypeSize kTypeSizes[] = {
    {1, 0, 1, false},   // VARCHAR2
    {2, 21, 0, false},  // NUMBER
    {8, 0, 0, true},    // LONG
    {11, 10, 0, false}, // ROWID
    {12, 7, 0, false},  // DATE
    {23, 0, 1, false},  // RAW
    {24, 0, 0, true},   // LONG RAW
    {96, 0, 0, false},  // CHAR
    {104, 0, 1, false}, // UROWID
};

// Null for a type outside the table: GetDataSize turns that into an exception, IsLong into false.
const TypeSize* FindType(int32_t type) {
    for (const TypeSize& entry : kTypeSizes)
        if (entry.type == type) return &entry;
    return nullptr;
}

}  // namespace

// ---- Define -------------------------------------------------------------------------------------

Define::Define(int32_t externalType, int32_t size, int32_t rows, uint32_t largestLong)
    : size_(size),
      externalType_(externalType),
      rows_(std::max(rows, 0)),
      largestLong_(largestLong ? largestLong : kDefaultLargestLong) {
    // Raises for an unknown type before any array is sized. LONG rows get growing strings instead
    // of full-size slots, since 25 rows of the default 5242880 bytes would take 131072000 bytes at
    // once.
    const int32_t element = GetDataSize();
    indicators_.assign(rows_, kUnfilled);
    lengths_.assign(rows_, 0);
    returnCodes_.assign(rows_, 0);
    if (IsLong())
        longBlocks_.resize(rows_);
    else
        data_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(std::max(element, 0)), 0);
}

Define::~Define() = default;

bool Define::IsLong() const {
    const TypeSize* entry = FindType(externalType_);
    return entry && entry->isLong;
}

// A fixed size wins over the column size: with size_ 30, VARCHAR2 takes 31 bytes per row, CHAR 30
// and NUMBER still 21.
int32_t Define::GetDataSize() const {
    const TypeSize* entry = FindType(externalType_);
    if (!entry) Fail("Define", "GetDataSize", "No conversions from Oracle Data Type.");
    if (entry->isLong) return static_cast<int32_t>(largestLong_);
    if (entry->fixed) return entry->fixed;
    return std::max(size_, 0) + entry->plusSize;
}

// Stops at the first unfilled row, so a filled row behind a gap is not counted. A null row counts
// as filled: indicators 0, 0xFFFF, kUnfilled give 2.
int32_t Define::GetRowCount() const {
    int32_t n = 0;
    while (n < rows_ && indicators_[n] != kUnfilled) ++n;
    return n;
}

uint16_t* Define::GetAddr(int32_t row) {
    if (row < 0 || row >= rows_) Fail("Define", "GetAddr", "Invalid data index");
    return &indicators_[row];
}

unsigned char* Define::PieceBuffer() {
    if (!pieceBuffer_) pieceBuffer_.reset(new unsigned char[kPieceSize]);
    return pieceBuffer_.get();
}

// Length and row are cleared before addData runs, so a piece whose append raises is not appended
// again by a later call.
void Define::TakePendingPiece() {
    const int32_t row = pendingRow_;
    const uint32_t length = std::min(pieceLength_, kPieceSize);
    pieceLength_ = 0;  // taken even when it cannot be appended
    pendingRow_ = -1;
    if (pieceBuffer_ && row >= 0 && length > 0) addData(row, pieceBuffer_.get(), length);
}

void Define::DeferFailure(std::exception_ptr failure) {
    if (!failure_) failure_ = std::move(failure);
}

void Define::ReleasePieceBuffer() {
    pieceBuffer_.reset();
    pieceLength_ = 0;
    pendingRow_ = -1;
}

void Define::addData(int32_t row, const void* piece, uint32_t length) {
    if (row < 0 || row >= rows_ || !IsLong()) Fail("Define", "addData", "Invalid data index");
    std::string& block = longBlocks_[row];
    // Subtracting from the limit avoids a sum that could wrap, and the first test keeps the
    // subtraction from going below 0. With a limit of 100 and 60 bytes held, a piece of 40 fits
    // and one of 41 fails.
    if (length > largestLong_ || block.size() > largestLong_ - length)
        Fail("Define", "addData", "Could not re-allocate memory block");
    try {
        block.append(static_cast<const char*>(piece), length);
    } catch (const std::bad_alloc&) {
        Fail("Define", "addData", "Could not re-allocate memory block");
    }
}

void Define::Reset() {
    std::fill(indicators_.begin(), indicators_.end(), kUnfilled);
    std::fill(lengths_.begin(), lengths_.end(), 0);
    // Swapping with an empty string gives the memory back, which clear() need not do. data_ keeps
    // its old bytes, but GetVariant does not read them while the indicator is kUnfilled.
    for (std::string& block : longBlocks_) std::string().swap(block);
    pieceLength_ = 0;
    pendingRow_ = -1;
    failure_ = nullptr;
}

// A deferred failure comes first, even if no row was filled, and is cleared before the rethrow so
// that it is raised once. Nulls become an empty string, 0 or a default vdate, so the value alone
// does not show that it was null.
bool Define::GetVariant(int32_t row, vtype& value) {
    if (failure_) {
        std::exception_ptr failure = std::move(failure_);
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
    if (row < 0 || row >= rows_ || indicators_[row] == kUnfilled) return false;
    const bool isNull = indicators_[row] == kNullIndicator;
    const size_t element = static_cast<size_t>(GetDataSize());
    const unsigned char* bytes = IsLong() ? nullptr : data_.data() + static_cast<size_t>(row) * element;
    // Caps the reported length at the row's slot, so a length of 40 in a 31-byte element reads 31
    // bytes and not part of the next row.
    const size_t length = std::min<size_t>(lengths_[row], element);
    switch (externalType_) {
        case 1:
        case 96:
            value = isNull ? std::string() : std::string(reinterpret_cast<const char*>(bytes), length);
            return true;
        case 8:
            // A piece may still sit in the buffer; it has to join its row's block before the block
            // is read and the buffer freed.
            TakePendingPiece();
            ReleasePieceBuffer();
            value = isNull ? std::string() : longBlocks_[row];
            return true;
        case 2:
            if (isNull)
                value = int32_t(0);
            else
                value = DecodeOracleNumber(bytes, length);
            return true;
        case 12:
            value = isNull ? vdate() : vdate::FromOracleBytes(bytes);
            return true;
        // The types in the cases below have sizes in the table, so they can be defined; it is the
        // conversion of a filled row that raises.
        case 11: Fail("Define", "GetVarient", "ROWID not implemented");
        case 23: Fail("Define", "GetVarient", "BINARY not implemented");
        case 24: Fail("Define", "GetVarient", "Long BINARY not implemented");
        case 104: Fail("Define", "GetVarient", "UROWID not implemented");
        default: Fail("Define", "GetVariant", "No conversions from Oracle Data Type.");
    }
}

// The first byte holds sign and exponent, the rest base-100 digits stored plus 1, or as 101 minus
// the digit when negative. C2 02 18 has exponent 2 and digits 1 and 23: 1*100 + 23*1 = 123. The
// single byte 80 has no digits and gives 0.
double DecodeOracleNumber(const unsigned char* bytes, size_t length) {
    if (length == 0) return 0;
    const bool negative = (bytes[0] & 0x80) == 0;
    size_t end = length;
    int exponent;
    if (negative) {
        // Negative numbers end in a 102 byte that is no digit, unless all 21 bytes are in use. 3D
        // 64 4E 66 drops the 66 and leaves 101-100=1 and 101-78=23, so -123.
        if (length < 21 || bytes[length - 1] == 102) --end;
        exponent = (~bytes[0] & 0x7F) - 64;
    } else {
        exponent = (bytes[0] & 0x7F) - 64;
    }
    double sum = 0;
    for (size_t k = 1; k < end; ++k) {
        const int digit = negative ? 101 - bytes[k] : bytes[k] - 1;
        sum += digit * std::pow(100.0, exponent - static_cast<int>(k));
    }
    return negative ? -sum : sum;
}

// ---- Field --------------------------------------------------------------------------------------

Field::Field(std::string name, int32_t externalType, int32_t size)
    : name_(std::move(name)), externalType_(static_cast<uint16_t>(externalType)), size_(static_cast<uint16_t>(size)) {}

// Room is made before converting: with a limit of 30, 25 values held and 25 new rows, the 20
// oldest go and 5 + 25 remain. A limit of 0 keeps every row.
uint32_t Field::Update(Define& define, uint32_t rowsToCache, uint32_t& dropped) {
    dropped = 0;
    if (rowsToCache != 0) {
        const uint32_t n = static_cast<uint32_t>(define.GetRowCount());
        // Without this check `dropped` could exceed the number of values held and the erase would
        // run past the end.
        if (n > rowsToCache)
            Fail("Field", "Update", "The actual fetched rows out number the number of rows to cache");
        if (values_.size() + n > rowsToCache) {
            dropped = static_cast<uint32_t>(values_.size() + n - rowsToCache);
            values_.erase(values_.begin(), values_.begin() + dropped);
            nullFlags_.erase(nullFlags_.begin(), nullFlags_.begin() + dropped);
        }
    }
    uint32_t taken = 0;
    vtype value;
    for (int32_t row = 0; define.GetVariant(row, value); ++row) {
        values_.push_back(value);
        // The flag comes from the indicator because a converted null looks like a real 0 or empty
        // text.
        nullFlags_.push_back(*define.GetAddr(row) == kNullIndicator ? 1 : 0);
        ++taken;
    }
    return taken;
}

// ---- DataSet ------------------------------------------------------------------------------------

DataSet::DataSet(uint32_t capacity, uint32_t batchSize)
    : rowsToCache_(std::max(capacity, batchSize)), batchSize_(batchSize) {}

DataSet::~DataSet() = default;

// Unlike RemoveColumns, this also lifts the cache limit and sets batches of 25, whatever the
// constructor was given.
void DataSet::ClearRows() {
    currentRow_ = 0;
    rowsToCache_ = 0;
    batchSize_ = 25;
    rowsFetched_ = 0;
    moreRows_ = 1;
    defines_.clear();
    fields_.clear();
}

void DataSet::RemoveColumns() {
    currentRow_ = 0;
    rowsFetched_ = 0;
    moreRows_ = 1;
    defines_.clear();
    fields_.clear();
}

void DataSet::PrepareDefines(DataSet& source) {
    currentRow_ = 0;
    rowsFetched_ = 0;
    // A data set may be its own source, as in O7_Handle::Oexec. Copied fields bring along the
    // values they have cached.
    if (&source != this) fields_ = source.fields_;
    defines_.clear();
    for (const Field& field : fields_)
        defines_.push_back(std::make_unique<Define>(field.ExternalType(), field.Size(),
                                                    static_cast<int32_t>(batchSize_), largestLong_));
    // Positions count from 1. The Defines are held by pointer, so an address handed out in
    // DefineColumn stays valid until defines_ is cleared.
    for (size_t i = 0; i < defines_.size(); ++i) {
        defines_[i]->SetPosition(static_cast<int32_t>(i + 1));
        DefineColumn(static_cast<int32_t>(i + 1), *defines_[i]);
    }
}

// Status 2 means a LONG piece is waiting, and PiecewiseFetch's result takes its place. Status 0 or
// 1403 may still come with rows in the arrays, so the conversion runs in either case.
void DataSet::UpdateFields(int status) {
    if (status == 2) status = PiecewiseFetch();
    moreRows_ = status == 1403 ? 0 : status;
    uint32_t first = 0, dropped = 0;
    const size_t count = std::min(fields_.size(), defines_.size());
    for (size_t i = 0; i < count; ++i) {
        uint32_t droppedHere = 0;
        const uint32_t n = fields_[i].Update(*defines_[i], rowsToCache_, droppedHere);
        defines_[i]->Reset();
        if (i == 0) {
            first = n;
            dropped = droppedHere;
        } else if (n != first) {
            // One currentRow_ indexes all columns, so unequal counts would pair values of
            // different rows.
            Fail("DataSet", "UpdateFields", "All updated columns do not have the same number of rows");
        }
    }
    currentRow_ -= dropped;  // may wrap below 0; Next() brings it back
    rowsFetched_ += first;
}

// rowsFetched_ counts rows since PrepareDefines, including dropped ones, so with a cache limit the
// next index is tested against that limit too.
void DataSet::Next() {
    const uint32_t r = currentRow_ + 1;
    if (rowsToCache_ == 0) {
        if (r >= rowsFetched_ && moreRows_ == 1) FetchMore();
    } else if (!(r < rowsToCache_ && r < rowsFetched_)) {
        if (moreRows_ == 1) FetchMore();
    }
    // Stepping after the fetch lands on the first new row. With 25 rows cached, a limit of 30 and
    // the cursor at 24, a batch of 25 handled by UpdateFields drops 20: 24 - 20 + 1 = 5, just
    // behind the 5 old rows kept.
    ++currentRow_;
}

// With fields present, the answer is false while moreRows_ is not 0, even if nothing is cached
// yet.
bool DataSet::IsEOF() const {
    if (fields_.empty()) return true;
    if (moreRows_ != 0) return false;
    return currentRow_ >= fields_[0].Values().size();
}

// A cursor past the end gives the last row's value and an empty column a default vtype, so only
// IsEOF tells that the rows are over.
vtype DataSet::FieldByIndex(uint32_t index) const {
    if (index >= fields_.size()) Fail("DataSet", "FieldByIndex", "index out of bounds");
    const std::vector<vtype>& values = fields_[index].Values();
    if (values.empty()) return vtype();
    return values[std::min<size_t>(currentRow_, values.size() - 1)];
}

}  // namespace db
