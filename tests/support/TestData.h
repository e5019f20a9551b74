#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Reproducible random bytes for files the test servers serve.
inline QByteArray RandomBytes(qsizetype size, quint32 seed = 1) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& c : data) c = char(generator.generate() & 0xff);
    return data;
}
