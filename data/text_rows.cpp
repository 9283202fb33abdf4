#include "data/text_rows.h"

#include <limits>

namespace ims {

namespace {

std::uint32_t offset(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("more than 4 GB of texts in one table");
    return static_cast<std::uint32_t>(n);
}

}  // namespace

TextRows::TextRows(const std::vector<Row>& rows) {
    std::size_t cells = 0;
    std::size_t bytes = 0;
    for (const Row& r : rows) {
        cells += r.size();
        for (const std::string& c : r) bytes += c.size();
    }
    text_.reserve(bytes);
    lengths_.reserve(cells);
    row_texts_.reserve(rows.size());
    for (const Row& r : rows) add_row(r);
}

Row TextRows::row(std::size_t i) const {
    Row out;
    const std::size_t n = width(i);
    out.reserve(n);
    for (std::size_t c = 0; c < n; ++c) out.emplace_back(cell(i, c));
    return out;
}

void TextRows::start_row() {
    const std::size_t rows = size();
    if (rows == 1) {
        width_ = lengths_.size();
    } else if (rows > 1 && !ragged_ && lengths_.size() - (rows - 1) * width_ != width_) {
        // The row just ended differs in width: from here on each row's first cell is kept.
        ragged_ = true;
        row_cells_.reserve(rows + 1);
        for (std::size_t r = 0; r < rows; ++r) row_cells_.push_back(offset(r * width_));
    }
    if (ragged_) row_cells_.push_back(offset(lengths_.size()));
    row_texts_.push_back(offset(text_.size()));
    cell_begin_ = text_.size();
}

void TextRows::add_row(const Row& row) {
    start_row();
    for (const std::string& c : row) add_cell(c);
}

void TextRows::end_cell() {
    const std::size_t length = text_.size() - cell_begin_;
    offset(text_.size());  // every offset into the texts must fit
    if (length < kLong) {
        lengths_.push_back(static_cast<std::uint8_t>(length));
    } else {
        long_cells_.push_back(std::uint64_t{offset(lengths_.size())} << 32 | offset(length));
        lengths_.push_back(kLong);
    }
    cell_begin_ = text_.size();
}

std::size_t TextRows::long_length(std::size_t cell) const {
    // Longer cells are listed in the order they came, so by index.
    std::size_t lo = 0;
    std::size_t hi = long_cells_.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if ((long_cells_[mid] >> 32) < cell)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<std::size_t>(long_cells_[lo] & 0xffffffffu);
}

void TextRows::shrink_to_fit() {
    // Growing by doubling can leave half of each buffer unused.
    text_.shrink_to_fit();
    row_texts_.shrink_to_fit();
    lengths_.shrink_to_fit();
    long_cells_.shrink_to_fit();
    row_cells_.shrink_to_fit();
}

std::size_t TextRows::heap_bytes() const {
    return text_.capacity() + row_texts_.capacity() * 4 + lengths_.capacity() +
           long_cells_.capacity() * 8 + row_cells_.capacity() * 4;
}

TextRows::operator std::vector<Row>() const {
    std::vector<Row> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(row(i));
    return out;
}

bool operator==(const TextRows& a, const std::vector<Row>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (a.width(i) != b[i].size()) return false;
        for (std::size_t c = 0; c < b[i].size(); ++c)
            if (a.cell(i, c) != b[i][c]) return false;
    }
    return true;
}

}  // namespace ims
