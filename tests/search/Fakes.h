#pragma once

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FolderEnumeration.h"
#include "SearchHost.h"
#include "WalkPacer.h"

namespace quarrow::testing {

// How many descriptors this process has open.
inline int OpenDescriptors() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator()));
}

// Records what a search reports and answers what it asks; its pump can run
// an action at a given call (counted from 1), or on every call.
class RecordingHost final : public SearchHost {
public:
    void ListCleared() override {
        names.clear(), folders.clear();
        keptNames = keptAmiss = 0;
    }
    void NameFound(std::string_view folder, std::string_view name) override {
        if (failAtCount >= 0 && int(names.size()) == failAtCount)
            throw std::runtime_error("list is full");
        names.emplace_back(name);
        folders.emplace_back(folder);
    }
    // Counted as such, and checked to lie where it says.
    void KeptNameFound(std::string_view folder, std::string_view name,
                       const KeptPiece& kept) override {
        NameFound(folder, name);
        ++keptNames;
        if (!kept.block || !*kept.block || ByteBlocks::Counted(kept.counted) != name) ++keptAmiss;
    }
    void ProgressChanged(std::string_view text) override { texts.emplace_back(text); }
    std::size_t ProgressRoom() override { return progressRoom; }
    bool DescendIntoSubfolders() override { return recursive; }
    void Pump(std::size_t entries) override {
        ++calls;
        waiting = entries == 0;
        if (const auto it = at.find(calls); it != at.end()) it->second();
        if (always) always();
    }

    std::vector<std::string> names;    // the results list
    std::vector<std::string> folders;  // the folder of each name
    std::vector<std::string> texts;    // every progress text set, in order
    int keptNames = 0;                 // of the names, those offered where they are kept
    int keptAmiss = 0;                 // of those, ones not found where offered
    bool recursive = true;
    std::size_t progressRoom = std::string_view::npos;
    int failAtCount = -1;  // NameFound throws once the list holds this many names
    int calls = 0;         // pumps so far
    bool waiting = false;  // this pump came while the walk waits for a folder's read
    std::map<int, std::function<void()>> at;
    std::function<void()> always;
};

// Paces a walk as a request does: pumps the host, and goes on until `stop`.
class HostPacer final : public WalkPacer {
public:
    explicit HostPacer(SearchHost& host) : host_(host) {}
    bool GoOn(std::size_t entries) override {
        host_.Pump(entries);
        return !stop;
    }
    bool stop = false;

private:
    SearchHost& host_;
};

// Passes every call on and keeps count of what is open and what was asked.
class CountingEnumeration final : public FolderEnumeration {
public:
    explicit CountingEnumeration(FolderEnumeration& inner) : inner_(inner) {}
    int FindFirst(const std::string& path, int mask, SearchRec& rec) override {
        paths.push_back(path);
        const int code = inner_.FindFirst(path, mask, rec);
        if (code == 0) {
            ++open;
            if (open > mostOpen) mostOpen = open;
        }
        return code;
    }
    int FindNext(SearchRec& rec) override { return inner_.FindNext(rec); }
    void FindClose(SearchRec& rec) override {
        if (rec.handle) --open;
        inner_.FindClose(rec);
    }
    void Begin(WalkPacer& pace) override { inner_.Begin(pace); }
    void End() override { inner_.End(); }

    std::vector<std::string> paths;  // every FindFirst path
    int open = 0;
    int mostOpen = 0;

private:
    FolderEnumeration& inner_;
};

// Finds nothing anywhere; only records the paths asked for.
class EmptyEnumeration final : public FolderEnumeration {
public:
    int FindFirst(const std::string& path, int, SearchRec&) override {
        paths.push_back(path);
        return 1;
    }
    int FindNext(SearchRec&) override { return 1; }
    void FindClose(SearchRec&) override {}
    std::vector<std::string> paths;
};

}  // namespace quarrow::testing
