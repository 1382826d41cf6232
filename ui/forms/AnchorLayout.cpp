/*
 * Repositions a form's controls as its client area grows or shrinks. Add records each control's
 * geometry, and a resize of a followed form makes Apply work out the places afresh from that
 * record, one axis at a time, so repeated resizes add up no drift. Controls must be added while
 * they still stand at their design places.
 */
#include "AnchorLayout.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace quarrow {

namespace {

// One axis: returns {position, length}.
std::pair<int, int> Span(int pos, int length, int currentLength, bool nearEdge, bool farEdge,
                         int delta) {
    // With a design width of 400 and a client width of 500, delta is 100: a control at 300, 80
    // wide, becomes 180 wide, or moves to 400 if only the far edge holds it.
    if (nearEdge && farEdge) return {pos, std::max(0, length + delta)};
    if (farEdge) return {pos + delta, currentLength};
    return {pos, currentLength};
}

}  // namespace

void AnchorLayout::Follow(QWidget& form) {
    form.installEventFilter(this);
}

bool AnchorLayout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) Apply(static_cast<QWidget*>(watched)->size());
    return QObject::eventFilter(watched, event);
}

void AnchorLayout::Add(QWidget* control, Anchors anchors) {
    // The control is not owned and must outlive every later Apply.
    items_.push_back({control, control->geometry(), anchors});
}

QRect AnchorLayout::Place(const QRect& designRect, QSize current, Anchors anchors,
                          QSize designClient, QSize client) {
    const auto [x, w] =
        Span(designRect.x(), designRect.width(), current.width(), anchors.testFlag(Anchor::Left),
             anchors.testFlag(Anchor::Right), client.width() - designClient.width());
    const auto [y, h] =
        Span(designRect.y(), designRect.height(), current.height(), anchors.testFlag(Anchor::Top),
             anchors.testFlag(Anchor::Bottom), client.height() - designClient.height());
    return QRect(x, y, w, h);
}

void AnchorLayout::Apply(QSize client) const {
    for (const Item& item : items_) {
        const QRect target =
            Place(item.designRect, item.control->size(), item.anchors, design_, client);
        if (target != item.control->geometry()) item.control->setGeometry(target);
    }
}

}  // namespace quarrow
