#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ByteBlocks.h"

namespace quarrow {

// The results list: bare names as raw bytes, each with the folder that holds
// it. A row is 4 bytes, a reference to its name: either where a folder's
// listing keeps it anyway (a big folder's, kept for the next search), the
// model holding on to that listing's blocks for as long as it lists the
// rows; or in the model's own blocks, each name stored as the bytes it does
// not share with the name before it. The walk reports a folder's names one
// after another, so a row's folder is found in a table of the rows where
// each folder begins. The view learns of new rows in batches, at Flush, since
// telling it of every row would cost more than the walk.
class ResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ResultsModel(QObject* parent = nullptr);
    ~ResultsModel() override;
    ResultsModel(const ResultsModel&) = delete;
    ResultsModel& operator=(const ResultsModel&) = delete;

    // Throws std::length_error ("Unable to insert a line") when full.
    void Add(std::string_view folder, std::string_view name);
    // The same for a name whose bytes lie where `kept` says: the row points
    // there. A block holds names of one folder only (SearchHost).
    void Add(std::string_view folder, std::string_view name, const KeptPiece& kept) {
        // A block of the current folder's listing seen before holds a name
        // of that folder: the model holds the block, so no other read can
        // have written there.
        Ref ref;
        if (!SeenKept(kept, ref)) {
            EnterFolder(folder);
            if (!NewKeptRef(kept, ref)) ref = Copy(name);
        }
        Push(ref);
    }
    void Clear();
    // Tells the view of the rows added since the last flush.
    void Flush();

    // Of a row the view knows of: the bare name, its folder (ending in "/").
    std::string NameAt(int row) const;
    std::string_view FolderAt(int row) const;
    // Its full path, as it is opened, copied or dragged out.
    QByteArray PathAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    using Ref = std::uint32_t;  // a source and an offset in it
    static constexpr unsigned kOffsetBits = ByteBlocks::kOffsetBits;
    static constexpr Ref kOffsetMask = (Ref(1) << kOffsetBits) - 1;
    static constexpr std::size_t kMostSources = std::size_t(1) << (32 - kOffsetBits);
    // Rows and names of a short list stay in memory of their own, grown by
    // need; past that, in blocks from the pool, which a huge page backs.
    static constexpr std::size_t kFirstRows = std::size_t(64) << 10;
    static constexpr std::size_t kRowsPerBlock = BlockPool::kBytes / sizeof(Ref);
    // A name stored whole at least this often, so that no row is read back
    // from further than this many rows before it.
    static constexpr std::size_t kWholeEvery = 16;
    static constexpr std::size_t kNone = std::size_t(-1);

    // A block rows point into: a listing's, held (counted names), or the
    // model's own (each name as the length it shares with the name before,
    // in a byte, then the rest counted).
    struct Source {
        std::shared_ptr<const char> held;
        std::size_t ownBlock = 0;
    };
    struct FolderStart {
        std::size_t row;
        ByteBlocks::Ref folder;  // in own_, counted
    };

    [[noreturn]] static void Full();
    void EnterFolder(std::string_view folder) {
        if (folder.size() != folder_.size() || folder != folder_ || folders_.empty())
            NewFolder(folder);
    }
    void NewFolder(std::string_view folder);
    Ref Copy(std::string_view name);
    void NewOwnSource(std::size_t block);
    void GrowLast(std::size_t length);
    bool SeenKept(const KeptPiece& kept, Ref& ref) {
        if (kept.blockNumber >= folderSources_.size()) return false;
        const std::size_t source = folderSources_[kept.blockNumber];
        if (source == kNone || sources_[source].held.get() != kept.block->get()) return false;
        ref = Ref(source << kOffsetBits) | Ref(kept.counted - kept.block->get());
        lastCopied_ = false;
        return true;
    }
    bool NewKeptRef(const KeptPiece& kept, Ref& ref);
    void Push(Ref ref) {
        if (rowAt_ == rowEnd_) NextRows();
        *rowAt_++ = ref;
        ++rows_;
    }
    void NextRows();
    Ref RowRef(std::size_t row) const {
        if (row < kFirstRows) return firstRows_[row];
        row -= kFirstRows;
        return reinterpret_cast<const Ref*>(
            rowBlocks_[row / kRowsPerBlock].get())[row % kRowsPerBlock];
    }
    const char* Where(Ref ref) const;
    bool Own(Ref ref) const { return !sources_[ref >> kOffsetBits].held; }
    std::string_view FolderOf(const FolderStart& start) const {
        return ByteBlocks::Counted(own_.At(start.folder));
    }

    ByteBlocks own_{ByteBlocks::kBlockBytes};  // names copied, and the folders
    std::vector<Source> sources_;
    std::size_t ownSource_ = kNone;  // of own_'s block being filled
    std::size_t ownBlock_ = kNone;   // that block
    // For the current folder: the sources of its listing's blocks, by their
    // place in the listing.
    std::vector<std::size_t> folderSources_;
    std::string folder_;  // the current folder
    std::unique_ptr<Ref[]> firstRows_;
    std::vector<std::shared_ptr<char>> rowBlocks_;
    Ref* rowAt_ = nullptr;  // where the next row goes
    Ref* rowEnd_ = nullptr;
    std::size_t rows_ = 0;
    std::vector<FolderStart> folders_;
    // The name of the row before, when copied, for the next to be coded against.
    std::unique_ptr<char[]> last_;
    std::size_t lastLength_ = 0;
    std::size_t lastCapacity_ = 0;
    bool lastCopied_ = false;
    int shown_ = 0;  // rows the view knows of
};

}  // namespace quarrow
