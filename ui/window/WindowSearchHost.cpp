#include "WindowSearchHost.h"

#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "RawText.h"
#include "ResultsModel.h"

namespace quarrow {

namespace {

bool ContinuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// What of the progress text could show: the line grows to the right with
// its text and is cut off at the window's edge. A deep tree's path runs to
// tens of kilobytes, which would cost the line more to lay out than the walk
// spends on its folders, so only the bytes that could show before the edge
// are decoded: every character that shows is a pixel wide or more, and the
// narrowest take one byte.
QString Fitted(std::string_view text, const QLabel& line) {
    const QWidget* window = line.parentWidget();
    if (!window) return VisibleText(text);
    std::size_t most = std::size_t(std::max(window->width() - line.x(), 0)) * 2;
    if (text.size() <= most) return VisibleText(text);
    // Cut between characters, not inside one.
    for (int i = 0; i < 3 && most > 0 && ContinuesCharacter(text[most]); ++i) --most;
    return VisibleText(text.substr(0, most));
}

}  // namespace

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

// However wide the window grows, no more than the screens' width can be seen:
// the walk makes no more of the text, which Fitted cuts to the window then.
std::size_t WindowSearchHost::ProgressRoom() {
    const QWidget* window = progress_.parentWidget();
    int width = window ? window->width() : 0;
    if (const QScreen* screen = progress_.screen())
        width = std::max(width, screen->virtualGeometry().width());
    return std::size_t(std::max(width - progress_.x(), 0)) * 2;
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
    listed_ = listed_ || namesWaiting_;
    namesWaiting_ = false;
    if (!progressChanged_) return;
    progressChanged_ = false;
    progress_.setText(Fitted(progressText_, progress_));
    progress_.adjustSize();
}

}  // namespace quarrow
