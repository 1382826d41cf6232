#include "WindowSearchHost.h"

#include <QCheckBox>
#include <QLabel>

#include "RawText.h"
#include "ResultsModel.h"

namespace quarrow {

WindowSearchHost::WindowSearchHost(ResultsModel& results, QLabel& progress, QCheckBox& recursion)
    : results_(results), progress_(progress), recursion_(recursion), pump_([this] { Flush(); }) {}

void WindowSearchHost::ListCleared() {
    results_.Clear();
}

void WindowSearchHost::NameFound(std::string_view folder, std::string_view name) {
    results_.Add(folder, name);
}

void WindowSearchHost::ProgressChanged(std::string_view text) {
    progressText_.assign(text);
    progressChanged_ = true;
}

bool WindowSearchHost::DescendIntoSubfolders() {
    return recursion_.isChecked();
}

void WindowSearchHost::Pump(std::size_t entries) {
    pump_.ProcessMessages(entries);
}

void WindowSearchHost::Flush() {
    results_.Flush();
    if (!progressChanged_) return;
    progressChanged_ = false;
    progress_.setText(VisibleText(progressText_));
    progress_.adjustSize();
}

}  // namespace quarrow
