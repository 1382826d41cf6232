#include "WindowSearchHost.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

#include "RawText.h"
#include "ResultsModel.h"

namespace quarrow {

namespace {

bool ContinuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// What of the progress text the line has room for up to the window's edge:
// its end, which names the folder and the pattern. A deep tree's path runs
// to tens of kilobytes, which would cost the line more to lay out than the
// walk spends on its folders, so only the bytes that could show are decoded
// and measured: every character that shows is a pixel wide or more, and the
// narrowest take one byte.
QString Fitted(std::string_view text, const QLabel& line) {
    const QWidget* window = line.parentWidget();
    if (!window) return VisibleText(text);
    const int room = std::max(window->width() - line.x(), 0);
    const std::size_t most = std::size_t(room) * 2;
    QString shown;
    if (text.size() <= most) {
        shown = VisibleText(text);
    } else {
        std::string_view end = text.substr(text.size() - most);
        for (int i = 0; i < 3 && !end.empty() && ContinuesCharacter(end.front()); ++i)
            end.remove_prefix(1);
        shown = QChar(0x2026) + VisibleText(end);
    }
    return line.fontMetrics().elidedText(shown, Qt::ElideLeft, room);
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
    progressText_.assign(text);
    progressChanged_ = true;
}

bool WindowSearchHost::DescendIntoSubfolders() {
    return recursion_.isChecked();
}

void WindowSearchHost::Pump(std::size_t entries) {
    pump_.ProcessMessages(entries);
}

void WindowSearchHost::HandOver() {
    // The first names answer the key that started the search.
    const bool firstNames = namesWaiting_ && !listed_;
    const WalkPump::Clock::time_point now = WalkPump::Clock::now();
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
