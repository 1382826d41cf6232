#pragma once

#include <chrono>
#include <string>

#include "SearchHost.h"
#include "WalkPump.h"

class QCheckBox;
class QLabel;

namespace quarrow {

class ResultsModel;

// How often the window handles events during a walk, and how often it shows
// what the walk found: each showing costs the view a notification and the
// screen a paint, and a list that grows 25 times a second looks no slower
// than one that grows 125 times.
struct WindowPace {
    WalkPump::Clock::duration events = std::chrono::milliseconds(8);
    WalkPump::Clock::duration shown = std::chrono::milliseconds(40);
};

// The main window's side of a search: the results list, the progress line,
// the recursion option and the event pump. The walk may report thousands of
// names and texts a second; the view learns of them at pumps that handle
// events, the first names of a search at once and later ones at the pace,
// and of all of them once the request ends.
class WindowSearchHost final : public SearchHost {
public:
    WindowSearchHost(ResultsModel& results, QLabel& progress, QCheckBox& recursion,
                     WindowPace pace = {});

    void ListCleared() override;
    void NameFound(std::string_view folder, std::string_view name) override;
    // A big folder's listing is kept for the next search anyway: its rows
    // point into it instead of copying its names.
    void KeptNameFound(std::string_view folder, std::string_view name,
                       const KeptPiece& kept) override;
    void ProgressChanged(std::string_view text) override;
    std::size_t ProgressRoom() override;
    bool DescendIntoSubfolders() override;
    void Pump(std::size_t entries) override;

    // Hands what was reported since the last time to the view.
    void Flush();

private:
    // Before a pump handles events: Flush, when it is time to.
    void HandOver();

    ResultsModel& results_;
    QLabel& progress_;
    QCheckBox& recursion_;
    WalkPump::Clock::duration shownEvery_;
    WalkPump::Clock::time_point handedOver_{};
    std::string progressText_;
    bool progressChanged_ = false;
    bool namesWaiting_ = false;  // found since the last flush
    bool listed_ = false;        // the view shows names of this search
    WalkPump pump_;
};

}  // namespace quarrow
