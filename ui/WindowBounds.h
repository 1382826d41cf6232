#pragma once

#include <QMargins>
#include <QRect>

#include "IniStore.h"

class QWidget;

namespace quarrow {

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
    void SetLeft(int v) override;
    void SetTop(int v) override;
    void SetWidth(int v) override;
    void SetHeight(int v) override;

    // The outer bounds as the window reports them: for a minimised window those
    // it has when restored, for a maximised one its maximised bounds.
    QRect Outer() const;
    // Places the window's frame at these bounds, now and once the frame is known.
    void Apply(const QRect& outer);
    // Takes bounds the window already has as the ones to keep.
    void Remember(const QRect& outer);
    // Moves bounds that no screen would show onto the primary screen.
    void KeepOnScreen();
    // Called on the window's show, move, resize and expose events.
    void FrameChanged();

private:
    QMargins Frame() const;

    QWidget& window_;
    QRect wanted_;
    QMargins frame_;
    bool pending_ = false;
    bool shown_ = false;
    int corrections_ = 0;
};

}  // namespace quarrow
