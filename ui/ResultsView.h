#pragma once

#include <QTableView>

namespace quarrow {

// The results list as the window shows it: one column of names, 13 pixels a
// row, one selectable entry, no editing. A table view, because a list view
// lays out every row again whenever rows are appended, which with a million
// names costs tens of milliseconds per batch; the table's fixed row height
// needs no layout.
class ResultsView : public QTableView {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 13;
    explicit ResultsView(QWidget* parent = nullptr);
};

}  // namespace quarrow
