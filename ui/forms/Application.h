#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <chrono>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QApplication;
class QTranslator;

namespace quarrow {

// Appends "." to an error message unless it is empty or already ends in a
// character whose code is at most that of "." (a dot, a blank, ...). The
// message is its first line, a sentence; lines after it give technical detail
// and stay as they are.
QString WithFinalDot(const QString& message);

// The executable's file name without folder, cut before its first ".", every
// letter after the first in lower case.
QString TitleFromExecutable(const QString& path);

// The font of every window: 8 points at 96 dots per inch, in pixels so that the
// layout's sizes fit whatever resolution the screen reports. Liberation Sans is
// as narrow as the captions' boxes need; DejaVu Sans is the last resort.
QFont WindowFont();

// Leaves a handler silently: the error that caused it has been reported.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Shows an error to the user; tests replace it so that no box waits for a click.
using ErrorReporter = std::function<void(const QString& caption, const QString& text)>;

// Handles events for about `time`, then returns: a wait during which the
// windows keep answering.
void WaitHandlingEvents(std::chrono::milliseconds time);

// Runs an event handler so that no exception reaches Qt: whatever leaves it goes
// to the application's error report. Returns false when the handler failed.
bool Guarded(const std::function<void()>& handler) noexcept;

// Shows a message in the application's error report, as an error that left a
// handler would be: for failures that come back after their handler returned.
void ReportError(const QString& message) noexcept;

}  // namespace quarrow

// The application object: owns the windows, runs the loop, reports errors.
class TApplication {
public:
    // Makes the QApplication of the program.
    TApplication(int& argc, char** argv);
    // Uses the QApplication that already exists (tests).
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Constructs the form, points the global at it, then builds its controls and
    // runs its create handler where the form has them; the first form created
    // becomes the main window.
    template <class Form>
    void CreateForm(Form*& global);

    QWidget* MainForm() const { return mainForm_; }
    // Shows the main window and handles events until Terminate.
    void Run();
    void Terminate();
    void ProcessMessages();
    QString Title() const;

    void ShowException(const QString& message);
    void SetErrorReporter(quarrow::ErrorReporter reporter);

private:
    void Initialize();
    void Adopt(std::function<void()> destroy);

    std::unique_ptr<QApplication> ownApp_;
    std::unique_ptr<QTranslator> translation_;
    QWidget* mainForm_ = nullptr;
    std::vector<std::function<void()>> destroyers_;
    quarrow::ErrorReporter reporter_;
};

extern TApplication* Application;

template <class Form>
void TApplication::CreateForm(Form*& global) {
    Form* form = nullptr;
    if constexpr (std::constructible_from<Form, QWidget*>) {
        form = new Form(mainForm_);
    } else {
        form = new Form();
    }
    global = form;
    Adopt([&global] {
        delete global;
        global = nullptr;
    });
    if constexpr (requires { form->Loaded(); }) {
        form->Loaded();
    }
    if (!mainForm_) mainForm_ = form;
}
