#pragma once

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"

class QAbstractItemView;
class QWidget;

// A fresh settings folder and application for each test; errors are collected
// instead of shown.
class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();

    // Creates the main window (and runs its create handler).
    void Start();
    // Shows the main window and waits until it is exposed and active.
    void ShowActive();
    void Stop();

    QString SettingsFile() const;
    void WriteSettings(const QByteArray& text) const;
    QByteArray ReadSettings() const;
    // Points the settings folder at a regular file, so that no write succeeds.
    void BlockSettings();
    void UnblockSettings();

    // A folder tree of empty files; a name ending in "/" makes a folder.
    QString MakeTree(const std::vector<std::string>& paths);

    template <class Control>
    Control* Find(const char* name) const;

    QStringList errors;  // "caption|text" of every error reported

private:
    QTemporaryDir config_;
    QTemporaryDir tree_;
    std::unique_ptr<TApplication> app_;
};

// The texts a list or table view shows, row by row.
QStringList Entries(const QAbstractItemView* list);

// `count` names: the stem, then 1000, 1001 ...
std::vector<std::string> Numbered(const std::string& stem, int count);

// A test object whose every test function starts with a fresh fixture.
class WindowTest : public QObject {
    Q_OBJECT
protected:
    std::unique_ptr<WindowFixture> fixture_;

private slots:
    void init() { fixture_ = std::make_unique<WindowFixture>(); }
    void cleanup() { fixture_.reset(); }
};

#include "Unit1.h"

template <class Control>
Control* WindowFixture::Find(const char* name) const {
    return Form1 ? Form1->findChild<Control*>(QString::fromLatin1(name)) : nullptr;
}
