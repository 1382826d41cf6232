#include "ResultsModel.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "EntryPath.h"
#include "RawText.h"

namespace quarrow {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

ResultsModel::~ResultsModel() = default;

void ResultsModel::Full() {
    throw std::length_error("Unable to insert a line");
}

void ResultsModel::EnterFolder(std::string_view folder) {
    if (!folders_.empty() && FolderOf(folders_.back()) == folder) return;
    if (!own_.Fits(ByteBlocks::CountedBytes(folder.size()))) Full();
    folders_.push_back({rows_, own_.AppendCounted(folder)});
    folderSources_.clear();
}

ResultsModel::Ref ResultsModel::Copy(std::string_view name) {
    std::size_t shared = 0;
    if (lastCopied_ && rows_ % kWholeEvery != 0) {
        const std::size_t most = std::min({name.size(), last_.size(), std::size_t(UCHAR_MAX)});
        while (shared < most && name[shared] == last_[shared]) ++shared;
    }
    const std::string_view rest = name.substr(shared);
    const std::size_t length = 1 + ByteBlocks::CountedBytes(rest.size());
    if (!own_.Fits(length)) Full();
    ByteBlocks::Ref at;
    char* bytes = own_.Extend(length, at);
    *bytes = char(shared);
    ByteBlocks::PutCounted(bytes + 1, rest);
    const std::size_t block = at >> kOffsetBits;
    if (ownSource_ == kNone || sources_[ownSource_].ownBlock != block) {
        if (sources_.size() == kMostSources) Full();
        sources_.push_back({nullptr, block});
        ownSource_ = sources_.size() - 1;
    }
    last_.assign(name);
    lastCopied_ = true;
    return Ref(ownSource_ << kOffsetBits) | (at & ((Ref(1) << kOffsetBits) - 1));
}

bool ResultsModel::KeptRef(const KeptPiece& kept, Ref& ref) {
    const char* base = kept.block->get();
    const auto offset = std::size_t(kept.counted - base);
    if (offset >= ByteBlocks::kBlockBytes) return false;
    // A folder's names lie in a few blocks of its listing, in the order read.
    auto it = std::find_if(folderSources_.begin(), folderSources_.end(),
                           [base](const auto& seen) { return seen.first == base; });
    if (it == folderSources_.end()) {
        if (sources_.size() == kMostSources) return false;
        sources_.push_back({*kept.block, 0});
        folderSources_.emplace_back(base, sources_.size() - 1);
        it = folderSources_.end() - 1;
    }
    ref = Ref(it->second << kOffsetBits) | Ref(offset);
    lastCopied_ = false;
    return true;
}

void ResultsModel::Push(Ref ref) {
    if (rows_ < kFirstRows) {
        firstRows_.push_back(ref);
    } else {
        const std::size_t row = rows_ - kFirstRows;
        if (row % kRowsPerBlock == 0 && row / kRowsPerBlock == rowBlocks_.size())
            rowBlocks_.push_back(BlockPool::Take());
        reinterpret_cast<Ref*>(rowBlocks_[row / kRowsPerBlock].get())[row % kRowsPerBlock] = ref;
    }
    ++rows_;
}

void ResultsModel::Add(std::string_view folder, std::string_view name) {
    if (rows_ >= static_cast<std::size_t>(INT_MAX)) Full();
    EnterFolder(folder);
    Push(Copy(name));
}

void ResultsModel::Add(std::string_view folder, std::string_view name, const KeptPiece& kept) {
    if (rows_ >= static_cast<std::size_t>(INT_MAX)) Full();
    EnterFolder(folder);
    Ref ref;
    Push(KeptRef(kept, ref) ? ref : Copy(name));
}

void ResultsModel::Clear() {
    beginResetModel();
    // Blocks from the pool go back there, for the next search to fill.
    if (own_.Large()) {
        own_ = ByteBlocks(ByteBlocks::kBlockBytes);
    } else {
        own_.Clear();
    }
    sources_.clear();
    ownSource_ = kNone;
    folderSources_.clear();
    firstRows_.clear();
    rowBlocks_.clear();
    rows_ = 0;
    folders_.clear();
    last_.clear();
    lastCopied_ = false;
    shown_ = 0;
    endResetModel();
}

void ResultsModel::Flush() {
    const int count = static_cast<int>(rows_);
    if (count <= shown_) return;
    beginInsertRows(QModelIndex(), shown_, count - 1);
    shown_ = count;
    endInsertRows();
}

const char* ResultsModel::Where(Ref ref) const {
    const Source& source = sources_[ref >> kOffsetBits];
    const Ref offset = ref & ((Ref(1) << kOffsetBits) - 1);
    if (source.held) return source.held.get() + offset;
    return own_.At(ByteBlocks::Ref(source.ownBlock << kOffsetBits) | offset);
}

std::string ResultsModel::NameAt(int row) const {
    // Back to the nearest row stored whole, then forward.
    auto first = static_cast<std::size_t>(row);
    while (Own(RowRef(first)) && *Where(RowRef(first)) != 0) --first;
    std::string name;
    for (auto r = first; r <= static_cast<std::size_t>(row); ++r) {
        const Ref ref = RowRef(r);
        const char* at = Where(ref);
        if (Own(ref)) {
            name.resize(static_cast<unsigned char>(*at));
            name.append(ByteBlocks::Counted(at + 1));
        } else {
            name.assign(ByteBlocks::Counted(at));
        }
    }
    return name;
}

std::string_view ResultsModel::FolderAt(int row) const {
    const auto after =
        std::upper_bound(folders_.begin(), folders_.end(), static_cast<std::size_t>(row),
                         [](std::size_t r, const FolderStart& start) { return r < start.row; });
    return FolderOf(*(after - 1));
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
