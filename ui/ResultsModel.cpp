#include "ResultsModel.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <stdexcept>

namespace quarrow {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void ResultsModel::Add(const std::string& name) {
    if (rows_.size() >= static_cast<std::size_t>(INT_MAX) || name.size() > UINT32_MAX)
        throw std::length_error("Unable to insert a line");
    if (blocks_.empty() || name.size() > blockSize_ - blockUsed_) {
        // A name longer than a block gets a block of its own size.
        blockSize_ = std::max(kBlockSize, name.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    std::copy(name.begin(), name.end(), blocks_.back().get() + blockUsed_);
    rows_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                     static_cast<std::uint32_t>(blockUsed_),
                     static_cast<std::uint32_t>(name.size())});
    blockUsed_ += name.size();
}

int ResultsModel::Count() const {
    return static_cast<int>(rows_.size());
}

std::string_view ResultsModel::NameAt(int index) const {
    const Row& row = rows_[static_cast<std::size_t>(index)];
    return {blocks_[row.block].get() + row.offset, row.length};
}

std::string ResultsModel::Get(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    return std::string(NameAt(index));
}

void ResultsModel::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    const bool shown = index < shown_;
    if (shown) beginRemoveRows(QModelIndex(), index, index);
    // The name's bytes stay in their block until the list is cleared.
    rows_.erase(rows_.begin() + index);
    if (shown) {
        --shown_;
        endRemoveRows();
    }
}

void ResultsModel::Clear() {
    beginResetModel();
    blocks_.clear();
    rows_.clear();
    shown_ = 0;
    endResetModel();
}

void ResultsModel::Flush() {
    const int count = Count();
    if (count <= shown_) return;
    beginInsertRows(QModelIndex(), shown_, count - 1);
    shown_ = count;
    endInsertRows();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            const std::string_view name = NameAt(index.row());
            return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        }
        default:
            return {};
    }
}

}  // namespace quarrow
