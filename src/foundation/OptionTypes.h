#pragma once

#include <QString>
#include <QStringList>

// The type of each key of section "Options", as the settings store holds it.
enum class TOptionType { Unknown, Bool, Integer, String, DateTime };

// The type of an option key (matched without regard to case); Unknown for keys the program
// does not have.
TOptionType OptionType(const QString& key);

// Every key of section "Options" as the settings store spells it, sorted.
QStringList OptionKeys();
