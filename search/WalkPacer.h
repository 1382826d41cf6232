#pragma once

#include <cstddef>
#include <string_view>

namespace quarrow {

// How many entries an enumeration reads, orders or passes over between two
// calls of the pacer while it works through a large folder.
constexpr std::size_t kPacedEntries = 2048;

// The one channel between a running search and what runs it. The walk, and
// the enumeration under it, tell it how many entries they have passed since
// they last called (0 while they wait for a folder to be read); it lets the
// host handle events and says whether to go on. Once it has said no, the
// search is over, and it says no to every later call too.
class WalkPacer {
public:
    virtual ~WalkPacer() = default;
    virtual bool GoOn(std::size_t entries) = 0;
    // The walk has waited a while for the read of `folder` (a path ending in
    // "/"), and may wait longer, or its own thread is about to read a folder
    // that may never answer: what holds the search can be shown.
    virtual void Waiting(std::string_view /*folder*/) {}
};

}  // namespace quarrow
