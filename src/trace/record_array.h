#pragma once
// A statement's records of one kind, in arrival order. Records never move once stored: they go
// into segments of 1, 2, 4, 8, ... records, each taken from the memory resource when the one
// before it is full. A statement merged from many openings gains records a few at a time over the
// whole trace; a contiguous array would copy them all at every doubling and hand its old blocks
// back for unrelated records to reuse, scattering later writes over memory last used long ago.
// Here an append touches only the last segment, and memory is taken in the order records arrive.
//
// Records must be trivially copyable (numbers and views). Not thread-safe for writing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory_resource>
#include <new>
#include <type_traits>

template <typename Record>
class RecordArray {
    static_assert(std::is_trivially_copyable_v<Record>, "records are copied as bytes");

public:
    using value_type = Record;
    using size_type = size_t;

    // With its segments in `memory`, which must outlive the array.
    explicit RecordArray(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : memory_(memory) {}
    // A copy keeps its records on the default heap, as the standard's memory-resource containers do.
    RecordArray(const RecordArray& other) : RecordArray() { Append(other); }
    // Takes over the other's segments, and with them its memory resource.
    RecordArray(RecordArray&& other) noexcept
        : memory_(other.memory_), first_(other.first_), rest_(other.rest_), tail_(other.tail_), size_(other.size_),
          restCapacity_(other.restCapacity_) {
        other.Forget();
    }
    RecordArray& operator=(const RecordArray& other) {
        if (this != &other) {
            Release();
            Append(other);
        }
        return *this;
    }
    // Takes the other's segments when both use the same memory; copies the records otherwise.
    RecordArray& operator=(RecordArray&& other) {
        if (this == &other) return *this;
        if (!memory_->is_equal(*other.memory_)) return *this = static_cast<const RecordArray&>(other);
        Release();
        first_ = other.first_;
        rest_ = other.rest_;
        tail_ = other.tail_;
        size_ = other.size_;
        restCapacity_ = other.restCapacity_;
        other.Forget();
        return *this;
    }
    ~RecordArray() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const Record& operator[](size_t i) const { return *Slot(i); }
    Record& operator[](size_t i) { return *Slot(i); }
    const Record& front() const { return *first_; }
    Record& front() { return *first_; }
    const Record& back() const { return *Slot(size_ - 1); }
    Record& back() { return *Slot(size_ - 1); }

    void push_back(const Record& record) {
        const size_t n = size_ + 1;  // the 1-based position of the new record
        if ((n & (n - 1)) == 0) AddSegment(Log2(n));  // the last segment is full, or there is none
        std::memcpy(static_cast<void*>(tail_), &record, sizeof(Record));
        ++tail_;
        ++size_;
    }

    // Where the next record goes, if the last segment has room for it: for asking the memory
    // ahead of an append.
    const void* NextSlot() const { return tail_; }

    // Walks the records segment by segment.
    template <typename Value>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        Iterator& operator++() {
            ++index_;
            if (++at_ == segmentEnd_ && index_ < array_->size_) {
                at_ = array_->rest_[segment_];  // segment k is rest_[k - 1]
                ++segment_;
                segmentEnd_ = at_ + SegmentLength(segment_);
            }
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        friend class RecordArray;
        Iterator(const RecordArray* array, size_t index, Value* at)
            : array_(array), index_(index), at_(at), segmentEnd_(at == nullptr ? nullptr : at + 1) {}
        const RecordArray* array_ = nullptr;
        size_t index_ = 0;
        Value* at_ = nullptr;
        Value* segmentEnd_ = nullptr;
        uint32_t segment_ = 0;  // the segment at_ is in
    };
    using iterator = Iterator<Record>;
    using const_iterator = Iterator<const Record>;

    iterator begin() { return iterator(this, 0, first_); }
    iterator end() { return iterator(this, size_, nullptr); }
    const_iterator begin() const { return const_iterator(this, 0, first_); }
    const_iterator end() const { return const_iterator(this, size_, nullptr); }

private:
    // floor(log2(n)) for n > 0.
    static uint32_t Log2(size_t n) { return static_cast<uint32_t>(63 - __builtin_clzll(static_cast<unsigned long long>(n))); }
    static size_t SegmentLength(uint32_t segment) { return size_t{1} << segment; }

    // Segment k holds the records from index 2^k - 1 on; segment 0 is first_, the others rest_[k - 1].
    Record* Slot(size_t i) const {
        const size_t n = i + 1;
        const uint32_t segment = Log2(n);
        Record* base = segment == 0 ? first_ : rest_[segment - 1];
        return base + (n - SegmentLength(segment));
    }

    void AddSegment(uint32_t segment) {
        Record* records = static_cast<Record*>(memory_->allocate(SegmentLength(segment) * sizeof(Record), alignof(Record)));
        tail_ = records;
        if (segment == 0) {
            first_ = records;
            return;
        }
        if (segment > restCapacity_) {
            const uint32_t capacity = restCapacity_ == 0 ? 4 : restCapacity_ * 2;
            Record** rest = static_cast<Record**>(memory_->allocate(capacity * sizeof(Record*), alignof(Record*)));
            if (restCapacity_ != 0) {
                std::memcpy(rest, rest_, restCapacity_ * sizeof(Record*));
                memory_->deallocate(rest_, restCapacity_ * sizeof(Record*), alignof(Record*));
            }
            rest_ = rest;
            restCapacity_ = capacity;
        }
        rest_[segment - 1] = records;
    }

    void Append(const RecordArray& other) {
        for (const Record& record : other) push_back(record);
    }

    void Release() {
        if (size_ == 0) return;
        const uint32_t segments = Log2(size_) + 1;
        memory_->deallocate(first_, sizeof(Record), alignof(Record));
        for (uint32_t k = 1; k < segments; ++k) {
            memory_->deallocate(rest_[k - 1], SegmentLength(k) * sizeof(Record), alignof(Record));
        }
        if (restCapacity_ != 0) memory_->deallocate(rest_, restCapacity_ * sizeof(Record*), alignof(Record*));
        Forget();
    }

    void Forget() {
        first_ = nullptr;
        rest_ = nullptr;
        tail_ = nullptr;
        size_ = 0;
        restCapacity_ = 0;
    }

    std::pmr::memory_resource* memory_;
    Record* first_ = nullptr;  // segment 0: one record
    Record** rest_ = nullptr;  // segments 1, 2, ...: 2, 4, ... records
    Record* tail_ = nullptr;   // the next free place in the last segment
    uint32_t size_ = 0;
    uint32_t restCapacity_ = 0;
};
