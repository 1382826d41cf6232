#include "ResultsModel.h"

#include <climits>
#include <stdexcept>

namespace quarrow {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void ResultsModel::Add(const std::string& name) {
    if (ends_.size() >= static_cast<std::size_t>(INT_MAX))
        throw std::length_error("Unable to insert a line");
    bytes_ += name;
    ends_.push_back(bytes_.size());
}

int ResultsModel::Count() const {
    return static_cast<int>(ends_.size());
}

std::string_view ResultsModel::NameAt(int index) const {
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(begin, ends_[index] - begin);
}

std::string ResultsModel::Get(int index) const {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    return std::string(NameAt(index));
}

void ResultsModel::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
    const bool shown = index < shown_;
    if (shown) beginRemoveRows(QModelIndex(), index, index);
    const std::uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    const std::uint64_t length = ends_[index] - begin;
    bytes_.erase(begin, length);
    ends_.erase(ends_.begin() + index);
    for (auto it = ends_.begin() + index; it != ends_.end(); ++it) *it -= length;
    if (shown) {
        --shown_;
        endRemoveRows();
    }
}

void ResultsModel::Clear() {
    beginResetModel();
    bytes_.clear();
    ends_.clear();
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
