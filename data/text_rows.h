#pragma once
// Rows of texts: one record as the windows see it, and many of them held compactly, the way a
// record table keeps what it shows.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace ims {

// One record as the windows see it: each value as its text.
using Row = std::vector<std::string>;

// A row's value by position; a value missing at the end of a row is the empty text.
inline std::string cell(const Row& row, std::size_t i) {
    return i < row.size() ? row[i] : std::string();
}

// The bytes of every PlainArray block held in pages of its own (below): memory that the heap's
// own figures leave out.
inline std::atomic<std::size_t> mapped_array_bytes{0};

// A growable array of plain values. Unlike a std::vector it grows and shrinks without copying
// once it is large: a small block lives on the heap (malloc and realloc), a block of a megabyte
// or more in pages of its own, which mremap moves and grows without copying, whose room not yet
// written costs no memory, and which go back to the system the moment the block is given up.
// On the heap such blocks would leave, as they grow, each block outgrown behind them (glibc
// keeps blocks of up to 32 MB on the heap once it has seen a few freed), resident until the
// heap is trimmed, on top of the rows still shown while new ones are read. Smaller blocks stay
// on the heap, which hands the next read the pages the last one gave back, still resident:
// pages of their own would be new pages on every read, each a page fault (a few
// microseconds), and a read of ten thousand rows would take some 7 % longer for a few hundred
// kilobytes less at its peak. A block once in pages of its own stays there until it is
// emptied: shrinking it gives back only its pages past the last one used.
template <typename T>
class PlainArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PlainArray() = default;
    PlainArray(const PlainArray& other) { append(other.data_, other.size_); }
    PlainArray(PlainArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          mapped_(std::exchange(other.mapped_, false)) {}
    PlainArray& operator=(PlainArray other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(mapped_, other.mapped_);
        return *this;
    }
    ~PlainArray() { release(data_, capacity_, mapped_); }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    const T* data() const { return data_; }
    T operator[](std::size_t i) const { return data_[i]; }

    void push_back(T value) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = value;
    }
    void append(const T* values, std::size_t count) {
        if (count == 0) return;
        if (capacity_ - size_ < count) grow(size_ + count);
        std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    void reserve(std::size_t count) {
        if (count > capacity_) resize_block(count);
    }
    void shrink_to_fit() {
        if (size_ == 0) {
            release(std::exchange(data_, nullptr), capacity_, mapped_);
            capacity_ = 0;
            mapped_ = false;
        } else if (size_ < capacity_) {
            resize_block(size_);
        }
    }
    friend bool operator==(const PlainArray& a, const PlainArray& b) {
        return a.size_ == b.size_ &&
               (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_ * sizeof(T)) == 0);
    }

private:
    // Doubling while small; past a megabyte by a quarter, which mremap does as cheaply (it
    // moves such a block's pages without copying them) and which leaves less unused room at
    // the peak of a read, while the rows shown before are still held.
    void grow(std::size_t needed) {
        const std::size_t more =
            capacity_ * sizeof(T) < (std::size_t{1} << 20) ? capacity_ : capacity_ / 4;
        resize_block(std::max({needed, capacity_ + more, std::size_t{64}}));
    }
    static constexpr std::size_t kMappedBytes = std::size_t{1} << 20;
    static std::size_t pages(std::size_t count) {
        static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return (count * sizeof(T) + page - 1) / page * page;
    }
    static void release(T* block, std::size_t count, bool mapped) {
        if (block == nullptr) return;
        if (mapped) {
            ::munmap(block, pages(count));
            mapped_array_bytes -= pages(count);
        } else
            std::free(block);
    }
    void resize_block(std::size_t count) {
        void* block = nullptr;
        if (mapped_) {
            block = ::mremap(data_, pages(capacity_), pages(count), MREMAP_MAYMOVE);
            if (block == MAP_FAILED) throw std::bad_alloc();
            mapped_array_bytes += pages(count);
            mapped_array_bytes -= pages(capacity_);
        } else if (count * sizeof(T) >= kMappedBytes) {
            block = ::mmap(nullptr, pages(count), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED) throw std::bad_alloc();
            mapped_array_bytes += pages(count);
            if (size_ > 0) std::memcpy(block, data_, std::min(size_, count) * sizeof(T));
            std::free(data_);
            mapped_ = true;
        } else {
            block = std::realloc(data_, count * sizeof(T));
            if (block == nullptr) throw std::bad_alloc();
        }
        data_ = static_cast<T*>(block);
        capacity_ = count;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;  // the block is in pages of its own
};

// Rows of texts held compactly: every cell's bytes back to back in one buffer, with the end of
// each cell and the first cell of each row as offsets. A shown table of a million products then
// costs a few allocations and little more than its texts, where a std::string per cell cost
// six times the texts. Rows may differ in width.
class TextRows {
public:
    TextRows() = default;
    TextRows(const std::vector<Row>& rows);  // NOLINT: rows convert wherever TextRows is taken

    std::size_t size() const { return row_texts_.size(); }
    bool empty() const { return size() == 0; }
    std::size_t width(std::size_t row) const {
        if (ragged_)
            return (row + 1 < size() ? row_cells_[row + 1] : lengths_.size()) - row_cells_[row];
        return row + 1 == size() ? lengths_.size() - row * width_ : width_;
    }
    std::string_view cell(std::size_t row, std::size_t column) const {
        const std::size_t first = first_cell(row);
        std::size_t begin = row_texts_[row];
        for (std::size_t k = 0; k < column; ++k) begin += length(first + k);
        return std::string_view(text_.data() + begin, length(first + column));
    }
    Row row(std::size_t i) const;
    Row operator[](std::size_t i) const { return row(i); }
    Row at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("no row " + std::to_string(i));
        return row(i);
    }
    Row front() const { return row(0); }
    Row back() const { return row(size() - 1); }

    // Building: start a row, then add its cells; a cell's bytes may come in several appends
    // before end_cell closes it.
    void start_row();
    void append(const char* bytes, std::size_t count) { text_.append(bytes, count); }
    void end_cell();
    void add_cell(std::string_view text) {
        append(text.data(), text.size());
        end_cell();
    }
    void add_row(const Row& row);
    // Gives back the room that growing left unused.
    void shrink_to_fit();

    // The bytes of every cell's text, and what the rows hold on the heap.
    std::size_t text_bytes() const { return text_.size(); }
    std::size_t heap_bytes() const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;
        const_iterator() = default;
        const_iterator(const TextRows* rows, std::size_t i) : rows_(rows), i_(i) {}
        Row operator*() const { return rows_->row(i_); }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const TextRows* rows_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    operator std::vector<Row>() const;  // NOLINT: for callers that want plain rows
    friend bool operator==(const TextRows& a, const TextRows& b) = default;
    friend bool operator==(const TextRows& a, const std::vector<Row>& b);

private:
    static constexpr std::uint8_t kLong = 255;

    std::size_t first_cell(std::size_t row) const {
        return ragged_ ? row_cells_[row] : row * width_;
    }
    std::size_t length(std::size_t cell) const {
        return lengths_[cell] != kLong ? lengths_[cell] : long_length(cell);
    }
    std::size_t long_length(std::size_t cell) const;

    // A row costs four bytes and a cell one, besides the texts: a table of a million products
    // holds little more than its texts.
    PlainArray<char> text_;
    PlainArray<std::uint32_t> row_texts_;   // where each row's text begins in text_
    PlainArray<std::uint8_t> lengths_;      // each cell's length, kLong for a longer one
    PlainArray<std::uint64_t> long_cells_;  // cell index << 32 | length of each longer cell
    // While every row has the same width, row r's first cell is r * width_; once rows differ,
    // each row's first cell is kept in row_cells_.
    PlainArray<std::uint32_t> row_cells_;
    std::size_t width_ = 0;
    bool ragged_ = false;
    std::size_t cell_begin_ = 0;  // where the cell being built began in text_
};

}  // namespace ims
