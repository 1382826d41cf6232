/*
 * Keeps a top-level window's outer bounds on the screens and makes them hold once the real frame
 * is known. Restore and KeepOnScreen pass bounds through FitToScreens to Apply, which notes the
 * wanted bounds and the frame it reckoned with. Events given to Notice lead to FrameChanged, which
 * compares the frame with that note and places the window again if it differs. Until the first
 * show the wanted bounds, not the window's own, count as its position.
 */
#include "WindowBounds.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace quarrow {

namespace {

constexpr int kMaxCorrections = 5;

// Stored values are any integers: every sum of them is taken in 64 bits.
qint64 Overlap(qint64 start, qint64 length, const QRect& area, bool horizontal) {
    const qint64 areaStart = horizontal ? area.x() : area.y();
    const qint64 areaEnd = areaStart + (horizontal ? area.width() : area.height());
    // Ranges that do not meet give a negative difference. Raising it to 0 matters because the
    // caller multiplies two of these, and two negatives would look like a real overlap.
    return std::max<qint64>(0, std::min(start + length, areaEnd) - std::max(start, areaStart));
}

// The start that keeps [start, start + length) inside the area, as far as it fits.
qint64 Inside(qint64 start, qint64 length, qint64 areaStart, qint64 areaLength) {
    // The upper limit never drops below areaStart, as std::clamp requires, so a length greater
    // than the area starts at its edge. In an area from 0 to 1920, a start of 1700 with length 500
    // becomes 1420.
    return std::clamp(start, areaStart, std::max(areaStart, areaStart + areaLength - length));
}

StoredBounds StoredOf(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

}  // namespace

QRect FitToScreens(const StoredBounds& stored, const QList<QRect>& available, qsizetype primary) {
    const qint64 width = std::max(stored.width, kMinimumOuter.width());
    const qint64 height = std::max(stored.height, kMinimumOuter.height());
    if (available.isEmpty()) {
        // Nothing to fit into; QRect must still be able to hold the far edges.
        return QRect(int(std::min<qint64>(stored.left, INT_MAX - width)),
                     int(std::min<qint64>(stored.top, INT_MAX - height)), int(width), int(height));
    }
    qsizetype screen = -1;
    for (qsizetype i = 0; i < available.size() && screen < 0; ++i)
        if (available[i].contains(stored.left, stored.top)) screen = i;
    if (screen < 0) {
        qint64 most = 0;
        for (qsizetype i = 0; i < available.size(); ++i) {
            const qint64 area = Overlap(stored.left, width, available[i], true) *
                                Overlap(stored.top, height, available[i], false);
            // Strictly greater: a screen without overlap is never chosen, and of equal ones the
            // first wins.
            if (area > most) {
                most = area;
                screen = i;
            }
        }
    }
    // Noted before the fallback gives screen a valid index, since the placing below still depends
    // on it.
    const bool offScreen = screen < 0;
    if (offScreen) screen = std::clamp<qsizetype>(primary, 0, available.size() - 1);
    const QRect& area = available[screen];

    // The minimum is applied last and wins over an area smaller than itself.
    const qint64 fitWidth =
        std::max<qint64>(std::min<qint64>(width, area.width()), kMinimumOuter.width());
    const qint64 fitHeight =
        std::max<qint64>(std::min<qint64>(height, area.height()), kMinimumOuter.height());
    qint64 left = stored.left;
    qint64 top = stored.top;
    // On a 1920 by 1040 screen at 0,0, stored bounds of 2500 by 600 at 100,100 shrink to 1920
    // wide: left becomes 0 and top stays 100. A window that did not shrink may hang over the edge
    // and stays there.
    if (offScreen) {
        left = area.x();
        top = area.y();
    } else if (fitWidth < width || fitHeight < height) {
        left = Inside(left, fitWidth, area.x(), area.width());
        top = Inside(top, fitHeight, area.y(), area.height());
    }
    return QRect(int(left), int(top), int(fitWidth), int(fitHeight));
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
    // normalGeometry() leaves the frame out, so it is added back.
    if (window_.isMinimized()) return window_.normalGeometry().marginsAdded(Frame());
    return window_.frameGeometry();
}

void WindowBounds::Apply(const QRect& outer) {
    wanted_ = outer;
    // Bounds applied as a whole replace values that were set one by one; Restore puts its own back
    // afterwards.
    stored_.reset();
    pending_ = true;
    corrections_ = 0;
    // For a top-level window move() places the frame, resize() the client area.
    window_.move(outer.topLeft());
    const QMargins frame = Frame();
    frame_ = frame;
    window_.resize(std::max(0, outer.width() - frame.left() - frame.right()),
                   std::max(0, outer.height() - frame.top() - frame.bottom()));
}

// Leaves pending_ alone: without an earlier Apply, a later change of frame corrects nothing.
void WindowBounds::Remember(const QRect& outer) {
    wanted_ = outer;
    frame_ = Frame();
    corrections_ = 0;
}

namespace {

QRect FitToCurrentScreens(const StoredBounds& stored) {
    QList<QRect> available;
    qsizetype primary = 0;
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The size before appending is the index this screen is about to get.
        if (screen == primaryScreen) primary = available.size();
        available << screen->availableGeometry();
    }
    return FitToScreens(stored, available, primary);
}

}  // namespace

void WindowBounds::Restore(int StoredBounds::*value, int v) {
    // The values arrive one at a time; the window lands where all of them
    // together put it, so each is fitted with the others as stored, not as fitted.
    StoredBounds stored = stored_ && !shown_ ? *stored_ : StoredOf(Outer());
    stored.*value = v;
    Apply(FitToCurrentScreens(stored));
    // Set after Apply, which clears it. Take screens of 1920 by 1040 at 0,0 and 1920,1040, and a
    // 300 by 200 window at top 100: left 2000 alone is on neither and lands at 0,0, but the kept
    // 2000 lets a following top of 1100 place it at 2000,1100.
    stored_ = stored;
}

void WindowBounds::KeepOnScreen() {
    const QRect outer = Outer();
    const QRect fitted = FitToCurrentScreens(StoredOf(outer));
    if (fitted != outer) Apply(fitted);
}

void WindowBounds::Notice(const QEvent& event) {
    switch (event.type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            FrameChanged();
            break;
        default:
            break;
    }
}

void WindowBounds::FrameChanged() {
    if (!window_.isVisible()) return;
    // Stays set from here on, so Outer reports the window itself and Restore no longer builds on
    // stored_.
    shown_ = true;
    if (!pending_ || window_.windowState() != Qt::WindowNoState) return;
    // Only a frame that changed since the bounds were applied calls for a
    // correction; any other difference is the user's doing.
    const QMargins frame = Frame();
    // The limit, counted anew after each Apply or Remember, keeps a frame that goes on changing
    // from causing endless corrections.
    if (frame == frame_ || corrections_ >= kMaxCorrections) return;
    ++corrections_;
    // Recorded before moving and resizing, because those can bring further events here; they then
    // find the frame unchanged and return.
    frame_ = frame;
    const QRect outer = window_.frameGeometry();
    if (outer.topLeft() != wanted_.topLeft()) window_.move(wanted_.topLeft());
    if (outer.size() != wanted_.size())
        window_.resize(std::max(0, wanted_.width() - frame.left() - frame.right()),
                       std::max(0, wanted_.height() - frame.top() - frame.bottom()));
}

}  // namespace quarrow
