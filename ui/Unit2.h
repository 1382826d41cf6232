#pragma once

#include <QDialog>

// Stand-in for the folder chooser until it is built.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    int ShowModal();
};

extern TForm2* Form2;
