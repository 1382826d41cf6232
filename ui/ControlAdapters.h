#pragma once

#include <QCheckBox>
#include <QLabel>
#include <string>

#include "SearchSurface.h"

namespace quarrow {

// The progress line. The walk may set it thousands of times a second; the label
// shows only the last text, taken over at Flush.
class LabelProgress : public ProgressLine {
public:
    explicit LabelProgress(QLabel& label) : label_(label) {}
    void SetCaption(const std::string& text) override {
        text_ = text;
        dirty_ = true;
    }
    void Flush() {
        if (!dirty_) return;
        dirty_ = false;
        label_.setText(QString::fromUtf8(text_.data(), static_cast<qsizetype>(text_.size())));
        label_.adjustSize();
    }

private:
    QLabel& label_;
    std::string text_;
    bool dirty_ = false;
};

class CheckBoxRecursion : public RecursionOption {
public:
    explicit CheckBoxRecursion(QCheckBox& box) : box_(box) {}
    bool Checked() const override { return box_.isChecked(); }
    void SetChecked(bool on) override { box_.setChecked(on); }

private:
    QCheckBox& box_;
};

}  // namespace quarrow
