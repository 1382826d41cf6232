#pragma once

#include <string>

namespace quarrow {

// What the walk and the search request see of the window. Names and texts are
// raw bytes (UTF-8 as a rule); converting them for display is the view's job.

class ResultsList {
public:
    virtual ~ResultsList() = default;
    virtual void Add(const std::string& name) = 0;  // may throw when the list is full
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
};

class ProgressLine {
public:
    virtual ~ProgressLine() = default;
    virtual void SetCaption(const std::string& text) = 0;
};

class RecursionOption {
public:
    virtual ~RecursionOption() = default;
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool on) = 0;
};

// Called after every entry of a walk; must stay cheap, since a walk of a
// million entries calls it a million times. Any handler may run inside it.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void ProcessMessages() = 0;
};

}  // namespace quarrow
