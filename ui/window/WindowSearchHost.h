#pragma once

#include <string>

#include "SearchHost.h"
#include "WalkPump.h"

class QCheckBox;
class QLabel;

namespace quarrow {

class ResultsModel;

// The main window's side of a search: the results list, the progress line,
// the recursion option and the event pump. The walk may report thousands of
// names and texts a second; the view learns of them at each pump that handles
// events, and once more when the request ends.
class WindowSearchHost final : public SearchHost {
public:
    WindowSearchHost(ResultsModel& results, QLabel& progress, QCheckBox& recursion);

    void ListCleared() override;
    void NameFound(std::string_view folder, std::string_view name) override;
    void ProgressChanged(std::string_view text) override;
    bool DescendIntoSubfolders() override;
    void Pump(std::size_t entries) override;

    // Hands what was reported since the last time to the view.
    void Flush();

private:
    ResultsModel& results_;
    QLabel& progress_;
    QCheckBox& recursion_;
    std::string progressText_;
    bool progressChanged_ = false;
    WalkPump pump_;
};

}  // namespace quarrow
