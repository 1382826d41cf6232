/*
 * Keeps found names as compact references and turns them back into text. Adding a row settles its
 * folder, then finds or copies the name's bytes, then writes the reference; the view hears of it
 * at Flush. A copied name is coded against the saved copy of the last one, so while lastCopied_ is
 * set that copy must match the row just before. Reading goes the other way, from the reference to
 * its block.
 */
#include "ResultsModel.h"

#include <endian.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "EntryPath.h"
#include "RawText.h"

namespace quarrow {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

ResultsModel::~ResultsModel() = default;

void ResultsModel::Full() {
    throw std::length_error("Unable to insert a line");
}

void ResultsModel::NewFolder(std::string_view folder) {
    if (!own_.Fits(ByteBlocks::CountedBytes(folder.size()))) Full();
    folders_.push_back({rows_, own_.AppendCounted(folder)});
    folder_.assign(folder);
    // Block numbers are places within one folder's listing, so the sources found for the last
    // folder say nothing about this one.
    folderSources_.clear();
}

namespace {

// How many bytes `a` and `b` begin with alike, up to `most`, eight at a time.
std::size_t SharedBeginning(const char* a, const char* b, std::size_t most) {
    std::size_t shared = 0;
    for (; shared + 8 <= most; shared += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + shared, 8);
        std::memcpy(&y, b + shared, 8);
        // In little-endian order the first byte in memory is the lowest, so the zero bits below
        // the first difference count equal bytes: names that part at the fourth byte give 24 to 31
        // zeros, hence 3.
        if (x != y) return shared + std::size_t(std::countr_zero(le64toh(x) ^ le64toh(y)) / 8);
    }
    while (shared < most && a[shared] == b[shared]) ++shared;
    return shared;
}

}  // namespace

ResultsModel::Ref ResultsModel::Copy(std::string_view name) {
    // Zero stores the name whole, as NameAt needs at each 16th row and after a row that was not
    // copied. After "report.txt", the name "report1.txt" shares 6 bytes and stores only "1.txt".
    // The cap at UCHAR_MAX is what the leading byte can hold.
    std::size_t shared = 0;
    if (lastCopied_ && rows_ % kWholeEvery != 0) {
        shared = SharedBeginning(name.data(), last_.get(),
                                 std::min({name.size(), lastLength_, std::size_t(UCHAR_MAX)}));
    }
    const std::string_view rest = name.substr(shared);
    const std::size_t length = 1 + ByteBlocks::CountedBytes(rest.size());
    if (!own_.Fits(length)) Full();
    ByteBlocks::Ref at;
    char* bytes = own_.Extend(length, at);
    // The upper bits from own_ number its blocks, but a row's upper bits number sources, so a
    // newly begun block needs a source entry.
    if ((at >> kOffsetBits) != ownBlock_) NewOwnSource(at >> kOffsetBits);
    *bytes = char(shared);
    if (length == rest.size() + 2) {
        bytes[1] = char(rest.size());
        ByteBlocks::CopyShort(bytes + 2, rest);
    } else {
        ByteBlocks::PutCounted(bytes + 1, rest);
    }
    // Growing must keep the old bytes: the shared beginning stays in place and only the rest is
    // written after it.
    if (name.size() > lastCapacity_) GrowLast(name.size());
    ByteBlocks::CopyShort(last_.get() + shared, rest);
    lastLength_ = name.size();
    lastCopied_ = true;
    return Ref(ownSource_ << kOffsetBits) | (at & kOffsetMask);
}

void ResultsModel::NewOwnSource(std::size_t block) {
    if (sources_.size() == kMostSources) Full();
    sources_.push_back({nullptr, block});
    ownSource_ = sources_.size() - 1;
    ownBlock_ = block;
}

void ResultsModel::GrowLast(std::size_t length) {
    const std::size_t capacity = std::max({length, 2 * lastCapacity_, std::size_t(256)});
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (lastLength_ > 0) std::memcpy(grown.get(), last_.get(), lastLength_);
    last_ = std::move(grown);
    lastCapacity_ = capacity;
}

bool ResultsModel::NewKeptRef(const KeptPiece& kept, Ref& ref) {
    const char* base = kept.block->get();
    const auto offset = std::size_t(kept.counted - base);
    // On false Add copies the name instead, so a distant offset or a full source table does not by
    // itself end the list.
    if (offset >= ByteBlocks::kBlockBytes || sources_.size() == kMostSources) return false;
    sources_.push_back({*kept.block, 0});
    if (kept.blockNumber >= folderSources_.size())
        folderSources_.resize(kept.blockNumber + 1, kNone);
    folderSources_[kept.blockNumber] = sources_.size() - 1;
    ref = Ref((sources_.size() - 1) << kOffsetBits) | Ref(offset);
    // The saved name is no longer that of the row before, so the next copied name must be stored
    // whole.
    lastCopied_ = false;
    return true;
}

// Rows go into a first array, then into blocks from the pool; no more than
// a list's rows can number.
void ResultsModel::NextRows() {
    if (rows_ >= static_cast<std::size_t>(INT_MAX)) Full();
    std::size_t room;
    if (rows_ < kFirstRows) {
        if (!firstRows_) firstRows_ = std::make_unique_for_overwrite<Ref[]>(kFirstRows);
        rowAt_ = firstRows_.get() + rows_;
        room = kFirstRows - rows_;
    } else {
        const std::size_t block = (rows_ - kFirstRows) / kRowsPerBlock;
        if (block == rowBlocks_.size()) rowBlocks_.push_back(BlockPool::Take());
        const std::size_t at = (rows_ - kFirstRows) % kRowsPerBlock;
        rowAt_ = reinterpret_cast<Ref*>(rowBlocks_[block].get()) + at;
        room = kRowsPerBlock - at;
    }
    rowEnd_ = rowAt_ + std::min(room, static_cast<std::size_t>(INT_MAX) - rows_);
}

void ResultsModel::Add(std::string_view folder, std::string_view name) {
    EnterFolder(folder);
    Push(Copy(name));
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
    ownBlock_ = kNone;
    folderSources_.clear();
    folder_.clear();
    rowBlocks_.clear();
    rowAt_ = rowEnd_ = nullptr;
    rows_ = 0;
    folders_.clear();
    lastLength_ = 0;
    lastCopied_ = false;
    shown_ = 0;
    endResetModel();
}

void ResultsModel::Flush() {
    const int count = static_cast<int>(rows_);
    if (count <= shown_) return;
    // With 100 rows shown and 250 stored, rows 100 to 249 are announced. shown_ moves between the
    // two calls because rowCount reports it.
    beginInsertRows(QModelIndex(), shown_, count - 1);
    shown_ = count;
    endInsertRows();
}

const char* ResultsModel::Where(Ref ref) const {
    const Source& source = sources_[ref >> kOffsetBits];
    const Ref offset = ref & kOffsetMask;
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
            // Cuts the name of the row before down to the shared length. The byte is read
            // unsigned, as it can be up to 255.
            name.resize(static_cast<unsigned char>(*at));
            name.append(ByteBlocks::Counted(at + 1));
        } else {
            name.assign(ByteBlocks::Counted(at));
        }
    }
    return name;
}

std::string_view ResultsModel::FolderAt(int row) const {
    // With folders starting at rows 0, 40 and 95, row 40 finds the entry for 95, and the one
    // before it is the answer. Entries are appended as rows_ grows, which keeps them sorted for
    // this search.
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
