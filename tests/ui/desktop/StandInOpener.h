#pragma once

#include <QByteArrayList>

#include "Opener.h"

// Stands in for the desktop's opener: writes down each path it is asked to
// open and answers at once with `failure` ("" hands the path over).
class StandInOpener : public quarrow::Opener {
public:
    QByteArrayList opened;
    QString failure;

    void Open(const QByteArray& path, const Done& done) override {
        opened << path;
        done(failure);
    }
};
