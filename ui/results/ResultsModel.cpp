#include "ResultsModel.h"

#include <climits>
#include <stdexcept>

#include "EntryPath.h"
#include "RawText.h"

namespace quarrow {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

ResultsModel::Piece ResultsModel::Store(std::string_view bytes) {
    return {bytes_.Append(bytes), static_cast<std::uint32_t>(bytes.size())};
}

void ResultsModel::Add(std::string_view folder, std::string_view name) {
    const auto full = [] { throw std::length_error("Unable to insert a line"); };
    if (rows_.size() >= static_cast<std::size_t>(INT_MAX)) full();
    // The walk reports a folder's names one after another.
    if (folders_.empty() || View(folders_.back()) != folder) {
        if (!bytes_.Fits(folder.size())) full();
        folders_.push_back(Store(folder));
    }
    if (!bytes_.Fits(name.size())) full();
    rows_.push_back({Store(name), static_cast<std::uint32_t>(folders_.size() - 1)});
}

void ResultsModel::Clear() {
    beginResetModel();
    bytes_ = ByteBlocks();
    rows_.clear();
    folders_.clear();
    shown_ = 0;
    endResetModel();
}

void ResultsModel::Flush() {
    const int count = static_cast<int>(rows_.size());
    if (count <= shown_) return;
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

QByteArray ResultsModel::PathAt(int row) const {
    return FullPath(FolderAt(row), NameAt(row));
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
