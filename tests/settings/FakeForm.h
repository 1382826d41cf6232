/*
 * Keeps four bounds in memory and notes every read and write of them in one log, so a test can
 * compare the order of calls as well as the final numbers. A getter logs a bare name such as
 * "Left", a setter its name and argument, such as "SetLeft(5)".
 */
#pragma once

#include "IniStore.h"

#include <functional>
#include <string>
#include <vector>

namespace quarrow::test {

using Log = std::vector<std::string>;

// A window stand-in that logs every access to its bounds.
class FakeForm : public FormBounds {
public:
    FakeForm(int left, int top, int width, int height)
        : left_(left), top_(top), width_(width), height_(height) {}

    QString Name() const override { return QStringLiteral("Form1"); }
    int Left() const override { return Get("Left", left_); }
    int Top() const override { return Get("Top", top_); }
    int Width() const override { return Get("Width", width_); }
    int Height() const override { return Get("Height", height_); }
    void SetLeft(int v) override {
        Set("SetLeft", left_, v);
        // Runs once the new left is stored and logged, before the caller can go on to the next
        // setter, so a test can step in halfway through a load.
        if (afterSetLeft) afterSetLeft();
    }
    void SetTop(int v) override { Set("SetTop", top_, v); }
    void SetWidth(int v) override { Set("SetWidth", width_, v); }
    void SetHeight(int v) override { Set("SetHeight", height_, v); }

    // Mutable because the const getters log too.
    mutable Log log;
    std::function<void()> afterSetLeft;

private:
    int Get(const char* name, int value) const {
        log.emplace_back(name);
        return value;
    }
    void Set(const char* name, int& field, int v) {
        log.push_back(std::string(name) + "(" + std::to_string(v) + ")");
        field = v;
    }
    int left_, top_, width_, height_;
};

// Equals the log of a form that was set in this order and never read, since a getter would add an
// entry.
inline Log Loaded(int left, int top, int width, int height) {
    return {"SetLeft(" + std::to_string(left) + ")", "SetTop(" + std::to_string(top) + ")",
            "SetWidth(" + std::to_string(width) + ")", "SetHeight(" + std::to_string(height) + ")"};
}

}  // namespace quarrow::test
