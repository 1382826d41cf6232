/*
 * Turns outer bounds into a move of the frame and a resize of the client area, using the frame
 * margins measured at that moment. Apply records the wanted bounds, and FrameChanged applies them
 * again when the margins have changed since. Until the window has been seen visible, Outer returns
 * the recorded bounds, so setters called in turn build on each other.
 */
#include "WindowBounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quarrow {

namespace {
constexpr int kMaxCorrections = 5;
}

QString WindowBounds::Name() const {
    return window_.objectName();
}

QMargins WindowBounds::Frame() const {
    const QRect inner = window_.geometry();
    const QRect outer = window_.frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

QRect WindowBounds::Outer() const {
    if (pending_ && !shown_) return wanted_;
    // normalGeometry leaves the frame out, so the margins are added back.
    if (window_.isMinimized()) return window_.normalGeometry().marginsAdded(Frame());
    return window_.frameGeometry();
}

void WindowBounds::Apply(const QRect& outer) {
    wanted_ = outer;
    pending_ = true;
    corrections_ = 0;
    // For a top-level window move() places the frame, resize() the client area.
    window_.move(outer.topLeft());
    const QMargins frame = Frame();
    frame_ = frame;
    // With 8 pixels of frame on each side, an outer width of 400 gives a client width of 384.
    window_.resize(std::max(0, outer.width() - frame.left() - frame.right()),
                   std::max(0, outer.height() - frame.top() - frame.bottom()));
}

// pending_ stays as it is, so without an earlier Apply FrameChanged still corrects nothing.
void WindowBounds::Remember(const QRect& outer) {
    wanted_ = outer;
    frame_ = Frame();
    corrections_ = 0;
}

void WindowBounds::SetLeft(int v) {
    Apply(Outer().translated(v - Outer().x(), 0));
}
void WindowBounds::SetTop(int v) {
    Apply(Outer().translated(0, v - Outer().y()));
}

void WindowBounds::SetWidth(int v) {
    QRect r = Outer();
    r.setWidth(v);
    Apply(r);
}

void WindowBounds::SetHeight(int v) {
    QRect r = Outer();
    r.setHeight(v);
    Apply(r);
}

void WindowBounds::KeepOnScreen() {
    const QRect outer = Outer();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Any overlap with one screen is enough to leave the window where it is.
        if (screen->availableGeometry().intersects(outer)) return;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    QRect moved = outer;
    moved.moveTopLeft(primary->availableGeometry().topLeft());
    Apply(moved);
}

void WindowBounds::FrameChanged() {
    if (!window_.isVisible()) return;
    shown_ = true;
    if (!pending_ || window_.windowState() != Qt::WindowNoState) return;
    // Only a frame that changed since the bounds were applied calls for a
    // correction; any other difference is the user's doing.
    const QMargins frame = Frame();
    // The move and resize below can bring further events back here; the limit ends that if the
    // frame keeps changing.
    if (frame == frame_ || corrections_ >= kMaxCorrections) return;
    ++corrections_;
    frame_ = frame;
    const QRect outer = window_.frameGeometry();
    if (outer.topLeft() != wanted_.topLeft()) window_.move(wanted_.topLeft());
    if (outer.size() != wanted_.size())
        window_.resize(std::max(0, wanted_.width() - frame.left() - frame.right()),
                       std::max(0, wanted_.height() - frame.top() - frame.bottom()));
}

}  // namespace quarrow
