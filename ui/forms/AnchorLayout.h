#pragma once

#include <QFlags>
#include <QObject>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace quarrow {

enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

// Places controls the way the form designer's anchors do: each control keeps
// its distances, as laid out for the design client size, to the edges it is
// anchored to. Anchored to both opposite edges it stretches; anchored to the
// right (or bottom) only it moves.
class AnchorLayout : public QObject {
public:
    explicit AnchorLayout(QSize designClient) : design_(designClient) {}

    // Applies the anchors whenever the form changes size.
    void Follow(QWidget& form);

    // Takes the control's present geometry as its design place; Apply keeps
    // the anchors from then on.
    void Add(QWidget* control, Anchors anchors);
    void Apply(QSize client) const;

    // Where a control laid out at designRect stands in a client area of that size.
    static QRect Place(const QRect& designRect, QSize current, Anchors anchors, QSize designClient,
                       QSize client);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QWidget* control;
        QRect designRect;
        Anchors anchors;
    };
    QSize design_;
    std::vector<Item> items_;
};

}  // namespace quarrow
