#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "SearchSurface.h"

namespace quarrow {

// The results list: names as raw bytes, packed one after another in blocks, so
// that a million of them stay small and each append takes constant time; no
// append ever copies what is stored (a reallocation of tens of megabytes would
// freeze the window for longer than a pump interval). The walk sees
// every name at once (Count, Get); the view learns of new rows in batches, at
// Flush, since telling it of every row would cost more than the walk.
class ResultsModel : public QAbstractListModel, public ResultsList {
    Q_OBJECT
public:
    explicit ResultsModel(QObject* parent = nullptr);

    void Add(const std::string& name) override;
    int Count() const override;
    std::string Get(int index) const override;
    void Delete(int index) override;
    void Clear() override;

    // Tells the view of the rows added since the last flush.
    void Flush();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::string_view NameAt(int index) const;

    struct Row {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t length;
    };
    static constexpr std::size_t kBlockSize = 1 << 20;

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSize_ = 0;  // of the last block
    std::size_t blockUsed_ = 0;  // bytes used in the last block
    std::deque<Row> rows_;
    int shown_ = 0;  // rows the view knows of
};

}  // namespace quarrow
