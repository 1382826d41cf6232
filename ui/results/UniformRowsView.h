#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <QTimer>

namespace quarrow {

// A list whose rows all have one height: where a row lies is arithmetic, so
// the view keeps nothing per row and a million rows cost it what ten do. It
// scrolls by whole rows, the last one flush with the bottom at the end, and
// pages, selects and paints its rows as a one-column table without headers
// or grid would, each row the width of the viewport.
//
// Rows the model appends are painted only where they show. Once rows were
// painted, the next ones wait for the next frame, so that a model handing
// over rows often repaints at the screen's pace at most; the first rows after
// a reset are painted at once.
class UniformRowsView : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kFrameMs = 16;

    explicit UniformRowsView(int rowHeight, QWidget* parent = nullptr);

    int RowHeight() const { return rowHeight_; }
    // Rows that changed where they show wait for the next frame to be painted.
    bool PaintPending() const { return changedFrom_ >= 0; }
    // Every row drawn as a disabled one is, while the rows still take the
    // mouse, the keyboard and the selection.
    void SetDimmed(bool dimmed);
    bool Dimmed() const { return dimmed_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& /*index*/) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;

    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    int RowCount() const;
    bool IsRow(const QModelIndex& index) const;
    // The row at a viewport's y, or -1.
    int RowAt(int y) const;
    // Rows first to last in viewport coordinates.
    QRect RowsRect(int first, int last) const;
    // Where the viewport's top lies in the rows, for the scroll bar's value.
    qint64 OffsetFor(int value) const;
    void UpdateScrollRange();
    void PaintRow(QPainter& painter, const QStyleOptionViewItem& option,
                  const QModelIndex& index) const;
    // Rows from `first` down changed; they are painted where they show.
    void RowsChanged(int first);
    void ShowChangedRows();

    int rowHeight_;
    qint64 offset_ = 0;     // the viewport's top, in pixels from the first row's
    int changedFrom_ = -1;  // rows from here down wait for the next frame
    bool dimmed_ = false;
    QTimer frame_;  // runs from a paint of new rows for one frame
    QPersistentModelIndex hover_;
};

}  // namespace quarrow
