#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <deque>
#include <string_view>

#include "ByteBlocks.h"

namespace quarrow {

// The results list: bare names as raw bytes, each with the folder that holds
// it. Names and folders are packed one after another in fixed blocks, each
// folder once for all of its names, so that a million of them stay small and
// each append takes constant time. The view learns of new rows in batches, at
// Flush, since telling it of every row would cost more than the walk.
class ResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ResultsModel(QObject* parent = nullptr);

    // Throws std::length_error ("Unable to insert a line") when full.
    void Add(std::string_view folder, std::string_view name);
    void Clear();
    // Tells the view of the rows added since the last flush.
    void Flush();

    // Of a row the view knows of: the bare name, its folder (ending in "/").
    std::string_view NameAt(int row) const;
    std::string_view FolderAt(int row) const;
    // Its full path, as it is opened, copied or dragged out.
    QByteArray PathAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Piece {
        ByteBlocks::Ref at;
        std::uint32_t length;
    };
    struct Row {
        Piece name;
        std::uint32_t folder;  // index into folders_
    };

    Piece Store(std::string_view bytes);
    std::string_view View(const Piece& piece) const { return bytes_.View(piece.at, piece.length); }

    ByteBlocks bytes_;
    std::deque<Row> rows_;
    std::deque<Piece> folders_;
    int shown_ = 0;  // rows the view knows of
};

}  // namespace quarrow
