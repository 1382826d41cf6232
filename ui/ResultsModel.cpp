/*
 * Copies the bytes of names and folders into blocks and keeps small position records for them, one
 * per row and one per run of equal folders. Rows pile up unseen by the view until Flush raises
 * shown_; rowCount and data go by shown_, while NameAt and FolderAt reach any stored row.
 */
#include "ResultsModel.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "RawText.h"

namespace quarrow {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

// Stored bytes stay put: when blocks_ grows, it moves the pointers and not the blocks, so a Piece
// holds until Clear. With 10 bytes left, a 12-byte name opens a new block and those 10 stay
// unused.
ResultsModel::Piece ResultsModel::Store(std::string_view bytes) {
    if (blocks_.empty() || bytes.size() > blockSize_ - blockUsed_) {
        // Bytes longer than a block get a block of their own size.
        blockSize_ = std::max(kBlockSize, bytes.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    std::copy(bytes.begin(), bytes.end(), blocks_.back().get() + blockUsed_);
    const Piece piece{static_cast<std::uint32_t>(blocks_.size() - 1),
                      static_cast<std::uint32_t>(blockUsed_),
                      static_cast<std::uint32_t>(bytes.size())};
    blockUsed_ += bytes.size();
    return piece;
}

std::string_view ResultsModel::View(const Piece& piece) const {
    return {blocks_[piece.block].get() + piece.offset, piece.length};
}

void ResultsModel::Add(std::string_view folder, std::string_view name) {
    if (rows_.size() >= static_cast<std::size_t>(INT_MAX) || name.size() > UINT32_MAX ||
        folder.size() > UINT32_MAX)
        throw std::length_error("Unable to insert a line");
    // The walk reports a folder's names one after another.
    if (folders_.empty() || View(folders_.back()) != folder) folders_.push_back(Store(folder));
    rows_.push_back({Store(name), static_cast<std::uint32_t>(folders_.size() - 1)});
}

void ResultsModel::Clear() {
    beginResetModel();
    // blockSize_ and blockUsed_ may go stale here, because Store tests blocks_.empty() before it
    // reads them.
    blocks_.clear();
    rows_.clear();
    folders_.clear();
    shown_ = 0;
    endResetModel();
}

void ResultsModel::Flush() {
    const int count = static_cast<int>(rows_.size());
    if (count <= shown_) return;
    // The last row is inclusive: with 3 shown and 5 stored, rows 3 to 4 are announced.
    beginInsertRows(QModelIndex(), shown_, count - 1);
    shown_ = count;
    endInsertRows();
}

std::string_view ResultsModel::NameAt(int row) const {
    return View(rows_[static_cast<std::size_t>(row)].name);
}

std::string_view ResultsModel::FolderAt(int row) const {
    return View(folders_[rows_[static_cast<std::size_t>(row)].folder]);
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return VisibleText(NameAt(index.row()));
        default:
            return {};
    }
}

}  // namespace quarrow
