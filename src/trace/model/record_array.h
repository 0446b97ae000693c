#pragma once
// A statement's records of one kind, in arrival order. The first kHead records sit in one block
// that grows as a vector does; later ones go into segments of 8, 16, 32, ... records that never
// move, each taken from the memory resource when the one before it is full. A statement merged
// from many openings gains records a few at a time over the whole trace: a contiguous array would
// copy them all at every doubling and hand its old blocks back for unrelated records to reuse,
// scattering later writes over memory last used long ago. Here an append past the head touches
// only the last segment, and memory is taken in the order records arrive. Most statements keep
// all their records in the head, with nothing beside it, and the array itself takes four words,
// as a vector does.
//
// Records must be trivially copyable (numbers and views). Not thread-safe for writing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory_resource>
#include <type_traits>

template <typename Record>
class RecordArray {
    static_assert(std::is_trivially_copyable_v<Record>, "records are copied as bytes");

public:
    using value_type = Record;
    using size_type = size_t;
    static constexpr size_t kHead = 8;

    // With its records in `memory`, which must outlive the array.
    explicit RecordArray(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : memory_(memory) {}
    // A copy keeps its records on the default heap, as the standard's memory-resource containers do.
    RecordArray(const RecordArray& other) : RecordArray() { Append(other); }
    // Takes over the other's records, and with them its memory resource.
    RecordArray(RecordArray&& other) noexcept
        : memory_(other.memory_), blocks_(other.blocks_), tail_(other.tail_), size_(other.size_) {
        other.Forget();
    }
    RecordArray& operator=(const RecordArray& other) {
        if (this != &other) {
            Release();
            Append(other);
        }
        return *this;
    }
    // Takes the other's records when both use the same memory; copies them otherwise.
    RecordArray& operator=(RecordArray&& other) {
        if (this == &other) return *this;
        if (!memory_->is_equal(*other.memory_)) return *this = static_cast<const RecordArray&>(other);
        Release();
        blocks_ = other.blocks_;
        tail_ = other.tail_;
        size_ = other.size_;
        other.Forget();
        return *this;
    }
    ~RecordArray() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const Record& operator[](size_t i) const { return *Slot(i); }
    Record& operator[](size_t i) { return *Slot(i); }
    const Record& front() const { return *Head(); }
    Record& front() { return *Head(); }
    const Record& back() const { return *Slot(size_ - 1); }
    Record& back() { return *Slot(size_ - 1); }

    void push_back(const Record& record) {
        const size_t i = size_;
        if ((i & (i - 1)) == 0) {  // 0 or a power of two: the head or the last segment is full
            if (i < kHead) {
                GrowHead(i == 0 ? 1 : 2 * i);
            } else {
                AddSegment(SegmentOf(i));
            }
        }
        std::memcpy(static_cast<void*>(tail_), &record, sizeof(Record));
        ++tail_;
        size_ = i + 1;
    }

    // Asks for the memory the next append writes to.
    void PrefetchEnd() const { __builtin_prefetch(tail_, 1); }

    // Walks the head, then segment by segment.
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
            if (++at_ == blockEnd_ && index_ < array_->size_) {
                at_ = array_->Table()[1 + nextSegment_];
                blockEnd_ = at_ + SegmentLength(nextSegment_);
                ++nextSegment_;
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
            : array_(array), index_(index), at_(at), blockEnd_(at == nullptr ? nullptr : at + kHead) {}
        const RecordArray* array_ = nullptr;
        size_t index_ = 0;
        Value* at_ = nullptr;
        Value* blockEnd_ = nullptr;  // of the head or the segment at_ is in
        uint32_t nextSegment_ = 0;
    };
    using iterator = Iterator<Record>;
    using const_iterator = Iterator<const Record>;

    iterator begin() { return iterator(this, 0, Head()); }
    iterator end() { return iterator(this, size_, nullptr); }
    const_iterator begin() const { return const_iterator(this, 0, Head()); }
    const_iterator end() const { return const_iterator(this, size_, nullptr); }

private:
    static_assert((kHead & (kHead - 1)) == 0, "the head ends where a segment begins");
    static constexpr uint32_t kHeadShift = __builtin_ctzll(kHead);

    // floor(log2(n)) for n > 0.
    static uint32_t Log2(size_t n) { return static_cast<uint32_t>(63 - __builtin_clzll(static_cast<unsigned long long>(n))); }
    // Segment k holds the records from kHead * 2^k on, kHead * 2^k of them.
    static uint32_t SegmentOf(size_t i) { return Log2(i) - kHeadShift; }
    static size_t SegmentLength(uint32_t segment) { return kHead << segment; }
    // What the head holds for a size: 1, 2, 4, ... up to kHead records.
    static size_t HeadCapacity(size_t size) {
        if (size <= 1) return 1;
        const size_t ceiling = size_t{2} << Log2(size - 1);
        return ceiling < kHead ? ceiling : kHead;
    }
    // The table holds 4, 8, 16, ... pointers, enough for the head and `count` segments.
    static size_t TableCapacity(size_t count) { return count + 1 <= 4 ? 4 : size_t{2} << Log2(count); }
    size_t SegmentCount() const { return size_ <= kHead ? 0 : SegmentOf(size_ - 1) + 1; }

    // Up to kHead records blocks_ is the head; past it, the table of blocks: the head, then the segments.
    bool HasTable() const { return size_ > kHead; }
    Record** Table() const { return static_cast<Record**>(blocks_); }
    Record* Head() const { return HasTable() ? Table()[0] : static_cast<Record*>(blocks_); }

    Record* Slot(size_t i) const {
        if (i < kHead) return Head() + i;
        const uint32_t segment = SegmentOf(i);
        return Table()[1 + segment] + (i - (kHead << segment));
    }

    Record* Allocate(size_t count) {
        return static_cast<Record*>(memory_->allocate(count * sizeof(Record), alignof(Record)));
    }
    void Deallocate(Record* records, size_t count) { memory_->deallocate(records, count * sizeof(Record), alignof(Record)); }

    void GrowHead(size_t capacity) {
        Record* head = Allocate(capacity);
        if (size_ != 0) {
            std::memcpy(static_cast<void*>(head), blocks_, size_ * sizeof(Record));
            Deallocate(static_cast<Record*>(blocks_), size_);
        }
        blocks_ = head;
        tail_ = head + size_;
    }

    // Called when the head and the `segment` segments there are full. From the first segment on,
    // blocks_ is the table, though HasTable says so only once push_back has counted the record.
    void AddSegment(uint32_t segment) {
        const size_t count = segment;  // segments there are
        if (count == 0 || TableCapacity(count + 1) != TableCapacity(count)) {
            const size_t capacity = TableCapacity(count + 1);
            Record** table = static_cast<Record**>(memory_->allocate(capacity * sizeof(Record*), alignof(Record*)));
            if (count == 0) {
                table[0] = static_cast<Record*>(blocks_);
            } else {
                std::memcpy(table, blocks_, (count + 1) * sizeof(Record*));
                memory_->deallocate(blocks_, TableCapacity(count) * sizeof(Record*), alignof(Record*));
            }
            blocks_ = table;
        }
        tail_ = Table()[1 + segment] = Allocate(SegmentLength(segment));
    }

    void Append(const RecordArray& other) {
        for (const Record& record : other) push_back(record);
    }

    void Release() {
        if (size_ == 0) return;
        Deallocate(Head(), HeadCapacity(size_));
        const size_t count = SegmentCount();
        if (count != 0) {
            for (uint32_t k = 0; k < count; ++k) Deallocate(Table()[1 + k], SegmentLength(k));
            memory_->deallocate(blocks_, TableCapacity(count) * sizeof(Record*), alignof(Record*));
        }
        Forget();
    }

    void Forget() {
        blocks_ = nullptr;
        tail_ = nullptr;
        size_ = 0;
    }

    std::pmr::memory_resource* memory_;
    void* blocks_ = nullptr;  // the head (Record*) or the table (Record**); see HasTable
    Record* tail_ = nullptr;  // where the next record goes
    size_t size_ = 0;
};
