#pragma once

#include <QString>

#include <stdexcept>

// A benchmark step that went wrong; main reports it and exits with a failure.
class BenchFailure : public std::runtime_error {
public:
    explicit BenchFailure(const QString& what) : std::runtime_error(what.toStdString()) {}
};
