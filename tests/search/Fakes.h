#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "FolderEnumeration.h"
#include "SearchFolder.h"
#include "SearchSurface.h"

namespace quarrow::testing {

class VectorResults final : public ResultsList {
public:
    void Add(const std::string& name) override {
        if (failAtCount >= 0 && Count() == failAtCount) throw std::runtime_error("list is full");
        names.push_back(name);
    }
    int Count() const override { return int(names.size()); }
    std::string Get(int index) const override { return names.at(std::size_t(index)); }
    void Delete(int index) override { names.erase(names.begin() + index); }
    void Clear() override { names.clear(); }

    std::vector<std::string> names;
    int failAtCount = -1;  // Add throws once the list holds this many names
};

class RecordedProgress final : public ProgressLine {
public:
    void SetCaption(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;  // every text set, in order
};

class Switch final : public RecursionOption {
public:
    bool Checked() const override { return on; }
    void SetChecked(bool value) override { on = value; }
    bool on = true;
};

// Runs an action at a given call (counted from 1), or on every call.
class ScriptedPump final : public EventPump {
public:
    void ProcessMessages() override {
        ++calls;
        if (const auto it = at.find(calls); it != at.end()) it->second();
        if (always) always();
    }
    int calls = 0;
    std::map<int, std::function<void()>> at;
    std::function<void()> always;
};

class NeverCancelled final : public CancelToken {
public:
    bool Cancelled() const override { return false; }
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
