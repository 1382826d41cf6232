#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>

#include "IniStore.h"

class QEvent;
class QWidget;

namespace quarrow {

// Bounds as the settings file keeps them: any integers at all.
struct StoredBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The smallest outer size a window manager leaves a titled window.
inline constexpr QSize kMinimumOuter(120, 40);

// Where stored bounds put a window, given the available areas of the screens
// and which of them is the primary one. The window lands on the screen that
// holds its top-left corner, else on the one it overlaps most; a window that
// no screen would show goes to the primary screen's top-left corner. Its size
// is at least kMinimumOuter and at most that screen's area; a window that had
// to shrink is also moved fully onto the screen. Bounds that fit are kept
// exactly. With no screen at all the stored place is kept, except that a
// window whose far edge would pass INT_MAX moves back to end there.
QRect FitToScreens(const StoredBounds& stored, const QList<QRect>& available, qsizetype primary);

// A top-level window's outer bounds (frame included), as the settings keep them.
// The frame is known only once the window system has framed the window, so the
// bounds asked for before the first show are applied again when it becomes
// known or changes.
class WindowBounds : public FormBounds {
public:
    explicit WindowBounds(QWidget& window) : window_(window) {}

    QString Name() const override;
    int Left() const override { return Outer().x(); }
    int Top() const override { return Outer().y(); }
    int Width() const override { return Outer().width(); }
    int Height() const override { return Outer().height(); }
    // Each value is fitted to the screens together with the three others.
    void SetLeft(int v) override { Restore(&StoredBounds::left, v); }
    void SetTop(int v) override { Restore(&StoredBounds::top, v); }
    void SetWidth(int v) override { Restore(&StoredBounds::width, v); }
    void SetHeight(int v) override { Restore(&StoredBounds::height, v); }

    // The outer bounds as the window reports them: for a minimised window those
    // it has when restored, for a maximised one its maximised bounds.
    QRect Outer() const;
    // Places the window's frame at these bounds, now and once the frame is known.
    void Apply(const QRect& outer);
    // Takes bounds the window already has as the ones to keep.
    void Remember(const QRect& outer);
    // Fits the bounds to the screens as they are now (see FitToScreens).
    void KeepOnScreen();
    // Called with each event the window has handled: its show, move, resize
    // and state changes may mean a frame that became known or changed.
    void Notice(const QEvent& event);
    void FrameChanged();

private:
    QMargins Frame() const;
    void Restore(int StoredBounds::*value, int v);

    QWidget& window_;
    QRect wanted_;
    QMargins frame_;
    // The values set so far before the first show, exactly as given.
    std::optional<StoredBounds> stored_;
    bool pending_ = false;
    bool shown_ = false;
    int corrections_ = 0;
};

}  // namespace quarrow
