/*
 * Gathers what a walk reports and passes it on in batches: names go into the model at once, while
 * progress text is only stored. Flush publishes both, reached through HandOver at pumps or called
 * directly at the search's end.
 */
#include "WindowSearchHost.h"

#include <QCheckBox>
#include <QLabel>

#include "RawText.h"
#include "ResultsModel.h"

namespace quarrow {

WindowSearchHost::WindowSearchHost(ResultsModel& results, QLabel& progress, QCheckBox& recursion,
                                   WindowPace pace)
    : results_(results),
      progress_(progress),
      recursion_(recursion),
      shownEvery_(pace.shown),
      pump_([this] { HandOver(); }, pace.events) {}

void WindowSearchHost::ListCleared() {
    results_.Clear();
    namesWaiting_ = false;
    // Lets the next search's first names skip the wait in HandOver.
    listed_ = false;
}

void WindowSearchHost::NameFound(std::string_view folder, std::string_view name) {
    results_.Add(folder, name);
    namesWaiting_ = true;
}

void WindowSearchHost::KeptNameFound(std::string_view folder, std::string_view name,
                                     const KeptPiece& kept) {
    results_.Add(folder, name, kept);
    namesWaiting_ = true;
}

void WindowSearchHost::ProgressChanged(std::string_view text) {
    // Texts replaced between two flushes never reach the label.
    progressText_.assign(text);
    progressChanged_ = true;
}

bool WindowSearchHost::DescendIntoSubfolders() {
    // Read at each call, so a click handled during the walk counts from the next folder asked
    // about.
    return recursion_.isChecked();
}

void WindowSearchHost::Pump(std::size_t entries) {
    pump_.ProcessMessages(entries);
}

void WindowSearchHost::HandOver() {
    // The first names answer the key that started the search.
    const bool firstNames = namesWaiting_ && !listed_;
    const WalkPump::Clock::time_point now = WalkPump::Clock::now();
    // With the default 40 ms, later names found 8 ms after a showing wait for a pump at least 32
    // ms on.
    if (!firstNames && now - handedOver_ < shownEvery_) return;
    handedOver_ = now;
    Flush();
}

void WindowSearchHost::Flush() {
    results_.Flush();
    // Must read namesWaiting_ before it is cleared below.
    listed_ = listed_ || namesWaiting_;
    namesWaiting_ = false;
    if (!progressChanged_) return;
    progressChanged_ = false;
    progress_.setText(VisibleText(progressText_));
    progress_.adjustSize();
}

}  // namespace quarrow
