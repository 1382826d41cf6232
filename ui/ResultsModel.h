#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <string>
#include <vector>

#include "SearchSurface.h"

namespace quarrow {

// The results list: names as raw bytes, packed one after another, so that a
// million of them stay small and each append takes constant time. The walk sees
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

    std::string bytes_;
    std::vector<std::uint64_t> ends_;  // ends_[i]: one past the last byte of name i
    int shown_ = 0;                    // rows the view knows of
};

}  // namespace quarrow
